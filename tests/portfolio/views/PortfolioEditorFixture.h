#pragma once

// The portfolio's small document for the editor sheets: the local office "Studio" (director Mira,
// Dana, Casey and the archived Remy), the local office "Annex" with its director, the OpenClaw
// office "Harbour" and the Tessik office "Relay", both with their saved connections. The sheets
// call the real portfolio operations; tests read what they stored.

#include "portfolio/PortfolioFixture.h"
#include "support/PickedFolders.h"
#include "viewblocks/kit/OfficeSelect.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

namespace lnh::test {

class PortfolioEditorTest : public PortfolioTest {
protected:
    PortfolioEditorTest()
    {
        store->editState([&](OfficeState& state) {
            for (Office& each : state.offices) {
                if (each.id == office)
                    each.name = QStringLiteral("Studio");
                else if (each.id == annex)
                    each.name = QStringLiteral("Annex");
                else if (each.id == gateway)
                    each.name = QStringLiteral("Harbour");
                else if (each.id == tessik)
                    each.name = QStringLiteral("Relay");
            }
            state.desk(director)->name = QStringLiteral("Mira");
            // The first setup is done: work may be handed to the director.
            OfficePreferences preferences = state.preferences.value_or(OfficePreferences{});
            preferences.companyName = QStringLiteral("Studio");
            state.preferences = preferences;
            state.onboardingRequired.reset();
        });
        store->hooks.schedule = [] {};
    }

    // Chooses an option of a select as the owner does, by its title.
    static void choose(OfficeSelect* select, const QString& title)
    {
        const int row = select->findText(title);
        ASSERT_GE(row, 0) << title.toStdString();
        select->setCurrentIndex(row);
        Q_EMIT select->activated(row);
    }

    static QStringList titles(const OfficeSelect* select)
    {
        QStringList shown;
        for (const OfficeSelectOption& option : select->options())
            shown.append(option.title);
        return shown;
    }

    // Replaces a line's text by typing, as the owner does.
    static void type(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }

    const OfficeProject& storedProject(const QUuid& id) const { return *store->state().project(id); }

    QList<ProjectResult> storedResults() const { return store->state().results.value_or(QList<ProjectResult>{}); }
};

} // namespace lnh::test
