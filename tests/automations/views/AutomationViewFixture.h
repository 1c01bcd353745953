#pragma once

// A small local office with a director, a worker and an archived agent, a standing clock, and a
// save and a remove that record their calls and answer as the test says.

#include "automations/views/AutomationEditor.h"
#include "model/Desk.h"
#include "model/Office.h"
#include "model/WorkRecords.h"
#include "support/ManualClock.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <expected>
#include <optional>

namespace lnh::test {

class AutomationViewTest : public ::testing::Test {
protected:
    AutomationViewTest()
    {
        office.name = QStringLiteral("Studio");
        office.driver = Office::localDriver;
        director = desk(QStringLiteral("Maya"), DeskKind::coordinator);
        worker = desk(QStringLiteral("Theo"), std::nullopt);
        archived = desk(QStringLiteral("Old"), std::nullopt);
        archived.archived = true;
    }

    Desk desk(const QString& name, std::optional<DeskKind> kind) const
    {
        Desk made;
        made.officeID = office.id;
        made.name = name;
        made.kind = kind;
        return made;
    }

    // A valid daily automation of the office for the worker, made an hour ago.
    OfficeAutomation automation(const QString& title = QStringLiteral("Morning briefing")) const
    {
        OfficeAutomation made;
        made.officeID = office.id;
        made.agentID = worker.id;
        made.title = title;
        made.prompt = QStringLiteral("Summarise the open projects.");
        made.timing = AutomationTiming::daily(9, 0);
        made.timeZoneID = QStringLiteral("Europe/Berlin");
        made.enabled = true;
        made.createdAt = clock.date().addingSeconds(-3600);
        return made;
    }

    AutomationSave saveAction()
    {
        // Answers at once: the coroutine ends before the call returns.
        return [this](const OfficeAutomation& record) -> QCoro::Task<std::expected<void, AutomationFailure>> {
            saved.append(record);
            if (refusal)
                co_return std::unexpected(AutomationFailure{*refusal});
            co_return {};
        };
    }

    // 2026-03-10 10:00:00 UTC.
    static Date tuesdayMorning()
    {
        return Date::fromDateTime(QDateTime(QDate(2026, 3, 10), QTime(10, 0), QTimeZone::utc()));
    }

    ManualClock clock{tuesdayMorning()};
    Office office;
    Desk director;
    Desk worker;
    Desk archived;
    QList<OfficeAutomation> saved;
    std::optional<QString> refusal;
};

} // namespace lnh::test
