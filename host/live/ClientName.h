#pragma once

#include <string>

namespace sfxhost::live {

// Refuses, as a usage error, a JACK client name that the server would take
// but that JACK and the programs around it could not show or parse as it
// was meant: an empty one; one with a colon (a port's full name is
// client:port, and JACK takes its first colon to end the client's part:
// the ports of "a:b" read as ports "b:in_1" of a client "a"); one with a
// control character (a newline splits the lines that list its ports, an
// escape colours them); one that is not UTF-8 text; one longer than the
// longest that JACK takes (longest bytes; 0: not known).
void checkClientName(const std::string& name, size_t longest = 0);

} // namespace sfxhost::live
