#pragma once

class QFile;

// Forces what was written to an open file down to stable storage (fsync on
// POSIX, FlushFileBuffers on Windows). QFile::flush only empties Qt's own
// buffer into the operating system's cache, which a power cut can still lose.
// True when the system confirmed it.
bool syncFileToDisk(QFile &file);
