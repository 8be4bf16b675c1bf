/*
 * Builds the runtime's start-up error values directly, without a process, and checks their debug
 * rendering and text forms. It also checks BoxedError, which holds one error value of any type and
 * hands it back by type.
 */
#include "runtime/src/startup_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "quillkit/debugrender/node.hpp"
#include "runtime/src/boxed_error.hpp"

namespace {

using quillfend::runtime::BoxedError;
using quillfend::runtime::CliError;
using quillfend::runtime::ConfigError;
using quillfend::runtime::ParserError;
using quillfend::runtime::RuntimeError;
using quillkit::debugrender::render;
using quillkit::settings::LoadError;

RuntimeError missing_config() {
  return RuntimeError(
      ConfigError("config.toml", LoadError("configuration file \"config.toml\" not found")));
}

TEST(StartupError, ConfigRendersPathQuotedAndLoaderMessageAsItStands) {
  // The path field is quoted, while the source is the loader's message as plain text, even though
  // it holds quotes of its own.
  EXPECT_EQ(render(missing_config().debug_node()),
            "Config(\n"
            "    Load {\n"
            "        path: \"config.toml\",\n"
            "        source: configuration file \"config.toml\" not found,\n"
            "    },\n"
            ")");
}

TEST(StartupError, TextFormsPassTheInnerErrorThrough) {
  const RuntimeError config = missing_config();
  // message() prefixes the inner text with the path, and cause() is the inner loader message
  // alone. For a CLI error, message() is just the parser text and cause() is empty.
  EXPECT_EQ(config.message(),
            "failed to load configuration from config.toml: configuration file \"config.toml\" "
            "not found");
  EXPECT_EQ(config.cause(), "configuration file \"config.toml\" not found");

  const RuntimeError cli(CliError(ParserError{"ExtrasError", "unexpected: -c"}));
  EXPECT_EQ(cli.message(), "unexpected: -c");
  EXPECT_EQ(cli.cause(), std::nullopt);
}

TEST(StartupError, HelpPageStaysOneQuotedLineInsideParse) {
  const RuntimeError help(CliError(ParserError{"CallForHelp", "Usage: quillfend\n  -h"}));
  // The newline inside the help text is written as an escape, so the whole page stays one quoted
  // line.
  EXPECT_EQ(render(help.debug_node()),
            "Cli(\n"
            "    Parse(\n"
            "        \"Usage: quillfend\\n  -h\",\n"
            "    ),\n"
            ")");
}

TEST(BoxedError, KeepsTheValueWithItsTypeAndRendersIt) {
  const BoxedError boxed(missing_config());
  ASSERT_NE(boxed.get<RuntimeError>(), nullptr);
  EXPECT_EQ(boxed.get<RuntimeError>()->config()->path(), "config.toml");
  // get<T> gives a pointer only when T is the stored type; any other type yields nullptr.
  EXPECT_EQ(boxed.get<CliError>(), nullptr);
  EXPECT_EQ(render(boxed.debug_node()), render(missing_config().debug_node()));
}

TEST(BoxedError, ErrorCodeRendersAsOsRecord) {
  const BoxedError boxed(std::error_code(EADDRINUSE, std::system_category()));
  ASSERT_NE(boxed.get<std::error_code>(), nullptr);
  // The expected code is the platform's number for EADDRINUSE, so this assumes a system where that
  // is 98; kind and message come from the system error.
  EXPECT_EQ(render(boxed.debug_node()),
            "Os {\n"
            "    code: 98,\n"
            "    kind: AddrInUse,\n"
            "    message: \"Address already in use\",\n"
            "}");
}

}  // namespace
