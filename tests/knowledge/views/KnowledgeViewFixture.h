#pragma once

// The knowledge fixture's offices and agents, with a knowledge owner the views reach through the
// store as the application installs it, that records every change they ask of it before passing
// it on.

#include "knowledge/KnowledgeFixture.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeSelect.h"

#include <variant>

namespace lnh::test {

// One change the views asked of the knowledge owner.
struct KnowledgeSave {
    KnowledgeRecord record;
    PortfolioActor actor;
};
struct KnowledgeRemoval {
    QUuid id;
    qint64 revision = 0;
};
using KnowledgeCall = std::variant<KnowledgeSave, KnowledgeRemoval>;

class RecordingKnowledgeBase final : public KnowledgeBase {
public:
    RecordingKnowledgeBase(std::unique_ptr<KnowledgeBase> inner, QList<KnowledgeCall>& calls)
        : inner_(std::move(inner)), calls_(calls)
    {
    }

    bool canReadKnowledge(const KnowledgeRecord& record, const PortfolioActor& actor) const override
    {
        return inner_->canReadKnowledge(record, actor);
    }
    QCoro::Task<std::expected<KnowledgeRecord, KnowledgeFailure>> saveKnowledge(KnowledgeRecord record,
                                                                                PortfolioActor actor) override
    {
        calls_.append(KnowledgeSave{record, actor});
        return inner_->saveKnowledge(record, actor);
    }
    QCoro::Task<std::expected<void, KnowledgeFailure>> deleteKnowledge(QUuid id, qint64 expectedRevision) override
    {
        calls_.append(KnowledgeRemoval{id, expectedRevision});
        return inner_->deleteKnowledge(id, expectedRevision);
    }
    QList<KnowledgeRecord> ranked(const QList<KnowledgeRecord>& records, const QString& query,
                                  qsizetype limit) const override
    {
        return inner_->ranked(records, query, limit);
    }
    QString knowledgeContext(const QUuid& officeID, const QUuid& agentID, const std::optional<QUuid>& projectID,
                             const QString& query, const std::optional<QUuid>& jobID) const override
    {
        return inner_->knowledgeContext(officeID, agentID, projectID, query, jobID);
    }

private:
    std::unique_ptr<KnowledgeBase> inner_;
    QList<KnowledgeCall>& calls_;
};

class KnowledgeViewTest : public KnowledgeTest {
protected:
    KnowledgeViewTest()
    {
        store->setControllerFactory<KnowledgeBase>([this](OfficeStore& owner, const QString&) {
            return std::make_unique<RecordingKnowledgeBase>(
                knowledge::makeKnowledgeBase(owner,
                                             [this](const OfficeState&, const QUuid& project, const PortfolioActor& actor) {
                                                 const PortfolioActor::Agent* agent = actor.asAgent();
                                                 return !agent || mayUse.contains({agent->deskID, project});
                                             }),
                calls);
        });
    }

    // The saves the views asked for, in order.
    QList<KnowledgeSave> saves() const
    {
        QList<KnowledgeSave> found;
        for (const KnowledgeCall& call : calls) {
            if (const auto* save = std::get_if<KnowledgeSave>(&call))
                found.append(*save);
        }
        return found;
    }

    Office homeOffice() const { return *store->state().office(office); }

    // Chooses an option of a select as the owner does, by its title.
    static void choose(OfficeSelect* select, const QString& title)
    {
        const int row = select->findText(title);
        ASSERT_GE(row, 0) << title.toStdString();
        select->setCurrentIndex(row);
        Q_EMIT select->activated(row);
    }

    QList<KnowledgeCall> calls;
};

} // namespace lnh::test
