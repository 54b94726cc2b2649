// The page that the browser host runs on: the canvas, the page's keys, its audio node and
// timers, through the page's script (web/zarpel-page.js), which must be loaded first; and its
// local storage.
#pragma once

#include "platform/hosts/web/local_scores.h"
#include "platform/hosts/web/web_host.h"

namespace zarpel::host::web {

page& browser_page();
local_storage& browser_storage();

}  // namespace zarpel::host::web
