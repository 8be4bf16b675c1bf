#pragma once

// Writing the JSON strings of events, for the wire and for the id alike.

#include <string>
#include <string_view>

namespace quillfen::nostrclient::detail {

// Standard JSON: the short escapes \" \\ \b \t \n \f \r, \u00xx (lower-case hex) for the other
// control characters, every other byte as it is. The id is hashed over this same form because
// relays and other clients compute it so: writing the remaining control characters raw, as a
// literal reading of NIP-01 suggests, gives ids that the network refuses as forged.
void append_json_string(std::string& out, std::string_view text);
// The same without the quotes. Each byte is escaped on its own, so a text may be written in
// slices cut anywhere.
void append_json_escaped(std::string& out, std::string_view text);

}  // namespace quillfen::nostrclient::detail
