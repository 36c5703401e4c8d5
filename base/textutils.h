#pragma once

#include <QString>
#include <QtGlobal>

// Display text for a byte count in binary units, labelled as such everywhere
// (window and orvane-get): "1023 B", "1.0 KiB", "1.5 MiB", "2.00 GiB" (no
// TiB step).
QString formatSize(qint64 bytes);

// Display text for a speed in bytes per second: "0 B/s", "1.5 KiB/s", ...
QString formatSpeed(double bytesPerSecond);

// The last path segment of a download address, percent-decoded, safe to join
// to a folder: never empty, never "." or "..", and never containing a path
// separator or control character. "unknown_file" when the address names none.
QString fileNameFromUrl(const QString &url);

// The name with every character that would make it more than one entry in a
// folder replaced by '_': path separators and control characters, and on
// Windows also the characters its file system refuses (trailing dots and
// spaces are dropped there). "." and ".." are left for the caller to decide.
QString withPathCharactersReplaced(QString name);

// A digest as a message shows it: its first eight digits and an ellipsis,
// enough to tell two apart at a glance ("3f2a9c01…"). Shorter text as it is.
QString shortDigest(const QString &hex);

// True for a name that Windows takes as a device rather than a file in any
// folder: CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9 in any case, also with
// an extension or trailing dots and spaces ("aux.txt", "nul . ").
bool isWindowsDeviceName(const QString &name);

// True for an http or https address (scheme compared case-insensitively).
bool isHttpUrl(const QString &url);

// The address as it may be shown or logged: scheme, host, port and path. A
// query, fragment or user-info may carry keys and is left out.
QString urlForDisplay(const QString &url);

// `text` with every address in it (Qt's network errors quote the whole
// request address) shown as urlForDisplay shows it.
QString withUrlsForDisplay(const QString &text);
