// The page that the browser host runs on: the canvas, the page's keys, its audio node and
// timers, through the page's script (web/zarpel-page.js), which must be loaded first.
#pragma once

#include "platform/hosts/web/web_host.h"

namespace zarpel::host::web {

page& browser_page();

}  // namespace zarpel::host::web
