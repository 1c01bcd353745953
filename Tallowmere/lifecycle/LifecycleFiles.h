#pragma once

// Small file helpers that the lifecycle controller's preferences and backups share.

#include <QString>

#include <expected>

namespace lnh::lifecycle {

// "2026-03-01T08-30-00Z": the UTC time with every ":" turned into "-", so that names sort by time.
QString timeStamp();
// Makes a folder that does not exist yet private; an existing one (a folder the owner chose)
// keeps its mode.
std::expected<void, int> makeFolder(const QString& path);

} // namespace lnh::lifecycle
