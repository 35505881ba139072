#pragma once
// A server may repeat what it was sent in its refusal: the Authorization header in a diagnostic
// page, the token in a JSON error, in a query string or in HTML. The refusal's text goes to the
// log, the status, rejected.jsonl and command errors, so the login is taken out of a reply's body
// before anything reads it, and before the body is cut to its length limit (an echo that the cut
// would halve must not leave its first half behind).

#include <cstddef>
#include <string>
#include <string_view>

namespace quobe::tracker::detail {

// What stands in the text where the login was.
inline constexpr std::string_view hidden_login = "[login hidden]";

// `text` with every echo of `token`, and of every piece of it of 8 characters or more, replaced
// by hidden_login (a token shorter than that only whole): a reply may repeat the login's start
// cut off with "...", its end, or the login split over lines. Pieces that follow each other with
// nothing but white space between share one marker. An echo may write each character of the
// token as it stands or in any of the forms a reply escapes it in: JSON (\uXXXX in either case, a
// surrogate pair beyond the first plane, \/ \" \\), a URL (%XX for each byte, + for a space) and
// HTML (&#NN; &#xHH; &amp; &lt; &gt; &quot; &apos; &sol;), mixed as an encoder leaves them. An
// empty token hides nothing. Only echoes that begin in the first `scan` bytes are looked for, and
// the text after the last of them is dropped: the search tries every start in the token at every
// byte, which a long body of a login of one repeated character would make take minutes.
std::string hide_login(std::string text, std::string_view token,
                       std::size_t scan = std::string::npos);

}  // namespace quobe::tracker::detail
