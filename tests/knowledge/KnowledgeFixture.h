#pragma once

#include "base/FunctionRef.h"
#include "knowledge/KnowledgeBase.h"
#include "store/StoreFixture.h"
#include "support/ManualClock.h"
#include "support/Tasks.h"

#include <set>
#include <utility>

namespace lnh::test {

// A store with the office of StoreTest (director, Dana) plus Eli in the same office, a second
// local office with its own director, a connected OpenClaw office and one that is not connected;
// and a knowledge owner whose project rule lets in the owner and the (agent, project) pairs the
// test names.
class KnowledgeTest : public StoreTest {
protected:
    KnowledgeTest()
    {
        store->hooks.schedule = [] {};
        Desk eli;
        eli.officeID = office;
        eli.name = QStringLiteral("Eli");
        eli.provider = QStringLiteral("claude");
        colleague = eli.id;
        Office annex;
        annex.name = QStringLiteral("Annex");
        annex.driver = Office::localDriver;
        farOffice = annex.id;
        Desk annexDirector = OfficeState::coordinator(annex.id);
        farDirector = annexDirector.id;
        Office harbour;
        harbour.name = QStringLiteral("Harbour gateway");
        harbour.driver = QStringLiteral("openclaw");
        harbour.openClaw = OpenClawConnection{QStringLiteral("https://gateway.example"), QStringLiteral("lead")};
        remote = harbour.id;
        Office quiet;
        quiet.name = QStringLiteral("Quiet gateway");
        quiet.driver = QStringLiteral("openclaw");
        unplugged = quiet.id;
        store->editState([&](OfficeState& state) {
            state.desks.append(eli);
            state.offices.append({annex, harbour, quiet});
            state.desks.append(annexDirector);
        });
        base = knowledge::makeKnowledgeBase(*store, [this](const OfficeState&, const QUuid& project, const PortfolioActor& actor) {
            const PortfolioActor::Agent* agent = actor.asAgent();
            return !agent || mayUse.contains({agent->deskID, project});
        });
    }

    // A new record of the office as a caller sends it.
    KnowledgeRecord draft(const QString& title, FunctionRef<void(KnowledgeRecord&)> edit = {}) const
    {
        KnowledgeRecord record;
        record.officeID = office;
        record.title = title;
        record.body = QStringLiteral("Body of ") + title;
        if (edit)
            edit(record);
        return record;
    }

    // Puts a record into the document as stored at revision 1, past every rule; returns it.
    KnowledgeRecord put(const QString& title, FunctionRef<void(KnowledgeRecord&)> edit = {})
    {
        KnowledgeRecord record = draft(title);
        record.createdAt = clock.date().addingSeconds(-3600);
        record.updatedAt = record.createdAt;
        record.revision = 1;
        if (edit)
            edit(record);
        store->editState([&](OfficeState& state) {
            QList<KnowledgeRecord> records = state.knowledge.value_or(QList<KnowledgeRecord>{});
            records.append(record);
            state.knowledge = records;
        });
        return record;
    }

    KnowledgeRecord stored(const QUuid& id) const { return *knowledge::record(store->state(), id); }

    // The failure's sentence; empty when the save went through.
    QString refusal(const KnowledgeRecord& record, const PortfolioActor& actor)
    {
        const auto saved = test::awaited(base->saveKnowledge(record, actor));
        return saved ? QString() : saved.error().message;
    }

    ManualClock clock{Date::fromUnixSeconds(1767225600)};
    QUuid colleague;
    QUuid farOffice;
    QUuid farDirector;
    QUuid remote;
    QUuid unplugged;
    std::set<std::pair<QUuid, QUuid>> mayUse; // (agent desk, project) pairs the project rule lets in
    std::unique_ptr<KnowledgeBase> base;
};

} // namespace lnh::test
