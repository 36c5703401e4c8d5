#pragma once

// Takes the file-system statistics calls (statfs and fstatfs, which statvfs
// and QStorageInfo are built on) away from the calling thread and from every
// thread and process it starts afterwards, the way a sandbox's system-call
// filter does: they fail with ENOSYS. Cannot be undone, so a test that needs
// it runs in an executable of its own. Linux on x86-64 and AArch64 only;
// false where the filter cannot be installed (the test then skips).
bool denyFileSystemStatistics();
