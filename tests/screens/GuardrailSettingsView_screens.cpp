#include "model/Job.h"
#include "runtime/RunControls.h"
#include "runtime/views/GuardrailSettingsView.h"
#include "screens/Screens.h"
#include "store/StoreFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace lnh {
namespace {

// The card of the fixture's office in the US English locale that its tests pin.
class GuardrailSettingsScreens : public test::StoreTest {
protected:
    GuardrailSettingsScreens() : previousLocale(QLocale())
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    ~GuardrailSettingsScreens() override { QLocale::setDefault(previousLocale); }

    void addDesk(const QString& name)
    {
        Desk desk;
        desk.officeID = office;
        desk.name = name;
        desk.provider = QStringLiteral("claude");
        store->editState([&](OfficeState& state) { state.desks.append(desk); });
    }

    // Replaces a field's text as typed keys and saves the limits.
    void typeAndSave(const QString& field, const QString& text)
    {
        auto* edit = view->findChild<QLineEdit*>(field);
        ASSERT_NE(edit, nullptr) << field.toStdString();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        view->findChild<QPushButton*>(QStringLiteral("saveLimits"))->click();
    }

    QLocale previousLocale;
    std::unique_ptr<GuardrailSettingsView> view;
};

// An agent's own limits with one saved change and one refused value, above the recorded
// consumption of a few agents.
TEST_F(GuardrailSettingsScreens, AgentLimitsWithAnIssue)
{
    addDesk(QStringLiteral("Mira"));
    addDesk(QStringLiteral("Oskar"));
    addJob(JobStatus::done, [](Job& job) { job.tokenUsage = RunTokenUsage{184'000, 52'000, 9'400}; });
    addJob(JobStatus::done, [](Job& job) { job.tokenUsage = RunTokenUsage{61'500, 0, 3'250}; });
    view = std::make_unique<GuardrailSettingsView>(*store->state().office(office), *store);
    view->resize(640, 900);
    view->show();
    auto* applyTo = view->findChild<QComboBox*>(QStringLiteral("applyTo"));
    applyTo->setCurrentIndex(applyTo->findText(QStringLiteral("Dana")));
    typeAndSave(QStringLiteral("tokensPerRun"), QStringLiteral("400,000"));
    typeAndSave(QStringLiteral("repeatedToolLimit"), QStringLiteral("1"));
    screens::settle();
    view->resize(view->width(), view->heightForWidth(view->width()));
    screens::save(*view, QStringLiteral("guardrail-settings-card"));
}

} // namespace
} // namespace lnh
