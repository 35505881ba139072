#pragma once
// Joins the server link to a Tracker: the tracking loop's upload runs and position posts reach the
// real code once start-up has called this (before the tracking task starts).

#include "quobe/tracker/tracker.hpp"

namespace quobe::tracker {

// Fills the Tracker's hooks upload_run and post_position. A hook already filled keeps its value.
void install_server_link(Tracker& tracker);

}  // namespace quobe::tracker
