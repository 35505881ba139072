#pragma once
// A server may repeat what it was sent in any of its replies: the Authorization header in a
// diagnostic page, the token in a JSON error, in a query string or in HTML, or in the texts of an
// accepted job's verdict. Those texts go to the log, the status, the popup, the pages,
// rejected.jsonl and command errors, so the login is taken out of every reply's body before
// anything reads it, and before a refusal's body is cut to its length limit (an echo that the cut
// would halve must not leave its first half behind).

#include <cstddef>
#include <string>
#include <string_view>

namespace quobe::tracker::detail {

// What stands in the text where the login was.
inline constexpr std::string_view hidden_login = "[login hidden]";

// `text` with every echo of `token` replaced by hidden_login. What counts as an echo:
// - the token's characters in their order, each as it stands or in any of the forms a reply
//   escapes it in: JSON (\uXXXX in either case, a surrogate pair beyond the first plane, \/ \"
//   \\), a URL (%XX for each byte, + for a space) and HTML (&#NN; &#xHH; &amp; &lt; &gt; &quot;
//   &apos; &sol;), mixed as an encoder leaves them; an ASCII letter in either case;
// - broken at any point, and at as many points as the reply likes, by white space (a login
//   wrapped over lines), by the soft hyphen (U+00AD, &shy;) and the zero-width characters
//   (U+200B to U+200D, U+2060, &ZeroWidthSpace; &zwnj; &zwj; &NoBreak;) with which templates let
//   long words wrap, or by tags (<wbr>, </b><i>, <span class="x">), these too as they stand or
//   escaped; the breaks between two characters take at most 4096 bytes of the text, far more
//   than any page wraps a login in, so that a reply padded with megabytes of them stays cheap;
// - the whole token, or a piece of it (its start cut off with "...", its end) of at least 8 of
//   its consecutive characters, breaks not counted; a token shorter than that only whole.
// So a text that merely shares a few characters with the login (fewer than 8 in a row, or not in
// its order) stays as it is: 8 characters of a login drawn at random say too much of it to show,
// and are not met by chance. Pieces that follow each other with nothing but breaks between share
// one marker; the breaks around an echo stay. An empty token hides nothing. Only echoes that
// begin in the first `scan` bytes are looked for, and the text after `scan` is dropped: enough for
// a refusal's text, which shows only the start of its body.
std::string hide_login(std::string text, std::string_view token,
                       std::size_t scan = std::string::npos);

// The same for every text of a JSON document: each string, keys too, is read, searched whole
// and, when it held an echo, written back in the compact form; everything else stays byte for
// byte, so that the document reads as before with its texts hidden. A document that is not valid
// JSON is searched as it stands.
std::string hide_login_in_document(std::string document, std::string_view token);

}  // namespace quobe::tracker::detail
