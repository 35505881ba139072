#pragma once
// The web service of one driver's account, Ana Lind, as `quobe-web-service --account` answers it
// on a scripted service: linking (the verification page approves the code), the account summary,
// jobs and positions. Each job it accepts joins the summary's history, newest first, with the
// month's and the company's figures; a delivered job is accepted with a new rank and an
// achievement (so the job popup shows them), a cancelled one as cancelled.

#include <string_view>

#include "quobe/test/web_service.hpp"

namespace quobe::tools {

inline constexpr std::string_view link_page = "/link";

// Scripts `service` as the account. The account lives as long as the service's script does.
void script_account(test::WebService& service);

// What the account does after a request beyond its reply: once the verification page was fetched,
// the next linking poll approves.
void follow_account(test::WebService& service, const test::RecordedRequest& request);

}  // namespace quobe::tools
