#pragma once

#include <cstdio>

namespace crovin {

// The headless bridge: one JSON request per input line,
//   {"id":1,"cmd":"import_media","args":{"path":"..."}}
// one reply per request, {"id":1,"ok":<result>} or {"id":1,"error":"<text>"}, and each render
// event as {"event":"render-progress","payload":25}, one JSON record per output line. Requests
// run one at a time on this thread; render jobs on their own. At the end of the input it waits
// for every started render job's final event. Returns the process exit code.
int runStdioBridge(std::FILE* input, std::FILE* output);

// `crovin --bridge-stdio`: the bridge on the process's standard streams. Children inherit the
// null device as standard input, so no tool can read the requests.
int runStdioBridgeMain();

}  // namespace crovin
