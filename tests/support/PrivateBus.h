#pragma once

// The configuration of a private session bus for tests: it listens on `listen` (a D-Bus address
// such as unix:dir=FOLDER), activates no services and lets every client own and send anything,
// so that no desktop service of the machine joins a test.

#include <QByteArray>
#include <QString>

namespace lnh::test {

inline QByteArray privateBusConfiguration(const QString& listen)
{
    return QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
        .arg(listen)
        .toUtf8();
}

} // namespace lnh::test
