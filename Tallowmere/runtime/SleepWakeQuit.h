#pragma once

// What the office does when the machine sleeps or wakes and when the owner quits.

namespace lnh {

class OfficeStore;

namespace runtime {

// Stops the running work (it resumes after the wake), writes everything and lets the machine sleep.
void prepareForSystemSleep(OfficeStore& store);
void resumeAfterSystemWake(OfficeStore& store);
// Ends every run, check and remote task for good; offices with work in flight stay paused after
// the next start.
void stopForQuit(OfficeStore& store);

} // namespace runtime

} // namespace lnh
