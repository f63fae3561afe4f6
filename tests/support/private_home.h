// Every test program runs with a home of its own: nothing a test does (the
// program's work folders and settings, the toolkit's caches) lands in the home
// folder of the person running the tests.
#pragma once

// Makes a fresh folder in the temporary folder ($TMPDIR, else /tmp) and points
// HOME, XDG_CACHE_HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_STATE_HOME into
// it; XDG_DOCUMENTS_DIR is dropped, so the default save folder is in there too.
// Call it first in main(), before anything reads those variables. The folder
// is removed when the process that made it exits; a test that needs other
// folders still sets its own. Stops the program when the folder cannot be
// made, rather than let the tests run in the real home.
void UsePrivateHome();
