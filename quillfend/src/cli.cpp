#include "quillfend/src/cli.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>
#include <vector>

namespace quillfend {

namespace {

// The build passes the CMake project version, the one place the version is written.
constexpr const char* kVersion = QUILLFEND_VERSION;

// CLI11 reads "--config=" as an option still waiting for its value and takes the next argument,
// even "--allow-generate-identity", as the path. Splitting the attached value off ourselves keeps
// an empty value empty.
std::vector<std::string> split_attached_values(std::span<const std::string> arguments) {
  std::vector<std::string> split;
  split.reserve(arguments.size() + 2);
  bool options_ended = false;
  for (const auto& argument : arguments) {
    const auto equals = argument.find('=');
    const std::string_view name = std::string_view(argument).substr(0, equals);
    if (!options_ended && equals != std::string::npos &&
        (name == "--config" || name == "--identity")) {
      split.emplace_back(name);
      split.push_back(argument.substr(equals + 1));
    } else {
      split.push_back(argument);
    }
    options_ended = options_ended || argument == "--";
  }
  return split;
}

std::string without_final_line_breaks(std::string text) {
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  return text;
}

}  // namespace

std::expected<Args, runtime::ParserError> parse_args(std::span<const std::string> argv) {
  std::string config = "config.toml";
  std::string identity;
  bool allow_generate_identity = false;

  CLI::App app("The quillfen daemon binary", "quillfend");
  try {
    app.set_version_flag("-V,--version", kVersion);
    app.add_option("--config", config,
                   "Path to the daemon configuration file (defaults to config.toml)")
        ->type_name("PATH")
        ->capture_default_str();
    auto* identity_option =
        app.add_option("--identity", identity,
                       "Path to the daemon identity JSON file (defaults to identity.json)")
            ->type_name("PATH");
    app.add_flag("--allow-generate-identity", allow_generate_identity,
                 "Allow generating a new identity file if missing; if not set and identity file "
                 "is absent, the daemon will fail")
        ->disable_flag_override();

    // CLI11 consumes its arguments from the back; the program path is not one of them.
    std::vector<std::string> arguments = split_attached_values(argv.subspan(argv.empty() ? 0 : 1));
    std::ranges::reverse(arguments);
    app.parse(arguments);

    Args args;
    args.config = config;
    if (identity_option->count() > 0) args.identity = identity;
    args.allow_generate_identity = allow_generate_identity;
    return args;
  } catch (const CLI::CallForHelp& request) {
    return std::unexpected(
        runtime::ParserError{request.get_name(), without_final_line_breaks(app.help())});
  } catch (const CLI::CallForVersion& request) {
    return std::unexpected(runtime::ParserError{request.get_name(), request.what()});
  } catch (const CLI::ExtrasError& error) {
    // CLI11 joins the left-over arguments back to front, as if they were still in its reversed
    // argument vector; name them in the order they were given.
    const std::vector<std::string> extras = app.remaining();
    const CLI::ExtrasError in_order(
        (extras.size() > 1 ? "The following arguments were not expected: "
                           : "The following argument was not expected: ") +
            CLI::detail::join(extras, " "),
        CLI::ExitCodes::ExtrasError);
    return std::unexpected(runtime::ParserError{
        error.get_name(), without_final_line_breaks(CLI::FailureMessage::simple(&app, in_order))});
  } catch (const CLI::Error& error) {
    return std::unexpected(runtime::ParserError{
        error.get_name(), without_final_line_breaks(CLI::FailureMessage::simple(&app, error))});
  } catch (const std::exception& error) {
    return std::unexpected(runtime::ParserError{"Error", error.what()});
  }
}

}  // namespace quillfend
