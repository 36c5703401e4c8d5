#pragma once

// Database helpers for tests that share one profile database across cases.
// Called on the test's main thread, with Database::instance() open.
namespace TestDatabase {

// Removes every stored game and download, so a case starts from an empty
// library and queue whatever the one before it left.
void clearLibraryAndQueue();

} // namespace TestDatabase
