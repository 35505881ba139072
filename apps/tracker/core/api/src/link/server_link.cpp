/*
 * Points a Tracker's upload and position hooks at upload_queue and post_position, the server
 * link's real code.
 */
#include "quobe/tracker/server_link.hpp"

#include "quobe/tracker/positions.hpp"
#include "quobe/tracker/uploads.hpp"

namespace quobe::tracker {

void install_server_link(Tracker& tracker) {
  tracker.hooks.upload_run.set(upload_queue);
  tracker.hooks.post_position.set(post_position);
}

}  // namespace quobe::tracker
