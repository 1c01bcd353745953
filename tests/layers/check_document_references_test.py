#!/usr/bin/env python3
"""Which references into the document check_document_references.py reports, and which it leaves."""

import importlib.util
import os
import pathlib
import tempfile
import textwrap
import unittest

spec = importlib.util.spec_from_file_location(
    "check_document_references",
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_document_references.py"))
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)

# The project every case starts from: a record type of the document and a free operation that edits.
BASE = {
    "Tallowmere/model/Desk.h": "struct Desk {\n    QString name;\n};\n",
    "Tallowmere/store/OfficeOperations.h":
        "void setPreferences(OfficeStore& store, OfficePreferences preferences);\n"
        "bool needsWelcome(const OfficeStore& store);\n",
}
FREE = {"store/OfficeOperations.h": {"setPreferences"}}


def source(text):
    return textwrap.dedent(text).lstrip("\n")


# (what the case is, the planted files beside BASE, the reports as (file, line, words)); a line's
# number counts from the first line of its file's text.
CASES = [
    # ---- what goes stale, and at what -----------------------------------------------------------
    ("a job's pointer read after a suspension", {"Tallowmere/runtime/Run.cpp": source("""
        QCoro::Task<void> run(OfficeStore& store, QUuid id)
        {
            const Job* job = store.job(id);
            if (!job)
                co_return;
            co_await QCoro::sleepFor(1s);
            log(job->title);
        }
        """)}, [("Tallowmere/runtime/Run.cpp", 7, "`job` (line 3)")]),
    ("the document's reference read after an edit of the store", {"Tallowmere/runtime/Edit.cpp": source("""
        void rename(OfficeStore& store, QUuid id)
        {
            const OfficeState& state = store.state();
            store.editTaskStampingCompletion(id, [](Job& job) { job.title = u"x"_s; });
            log(state.jobs.size());
        }
        """)}, [("Tallowmere/runtime/Edit.cpp", 5, "store.editTaskStampingCompletion()")]),
    ("pointers read after the verbs that save an edit and the one that leaves completedAt alone", {
        "Tallowmere/runtime/Saves.cpp": source("""
            void saves(OfficeStore& store, QUuid id, OfficeState before, Job added)
            {
                const Job* edited = store.job(id);
                store.saveEditOrUndo([](OfficeState& state) { state.desks.clear(); });
                log(edited->title);
                const Job* queued = store.job(id);
                store.saveNewTaskOrUndo(added);
                log(queued->title);
                const Job* restored = store.job(id);
                store.saveChangesSinceOrUndo(before);
                log(restored->title);
                const Job* checked = store.job(id);
                store.saveRefusableEditOrUndo([](OfficeState&) -> Expected<void> { return {}; });
                log(checked->title);
                const Job* ended = store.job(id);
                store.editTaskUnstamped(id, jobs::reopen);
                log(ended->title);
            }
            """)}, [("Tallowmere/runtime/Saves.cpp", 5, "store.saveEditOrUndo()"),
                    ("Tallowmere/runtime/Saves.cpp", 8, "store.saveNewTaskOrUndo()"),
                    ("Tallowmere/runtime/Saves.cpp", 11, "store.saveChangesSinceOrUndo()"),
                    ("Tallowmere/runtime/Saves.cpp", 14, "store.saveRefusableEditOrUndo()"),
                    ("Tallowmere/runtime/Saves.cpp", 17, "store.editTaskUnstamped()")]),
    ("a desk's pointer read after a free operation that edits", {"Tallowmere/app/Prefs.cpp": source("""
        void apply(OfficeStore& store, QUuid id)
        {
            const Desk* desk = store.desk(id);
            store::setPreferences(store, {});
            log(desk->name);
        }
        """)}, [("Tallowmere/app/Prefs.cpp", 5, "setPreferences()")]),
    ("what a local into the document leads to, after a save", {"Tallowmere/app/Save.cpp": source("""
        void save(OfficeStore& store, QUuid id)
        {
            const OfficeState& state = store.state();
            const Desk* desk = state.desk(id);
            store.saveNow();
            log(desk->name);
        }
        """)}, [("Tallowmere/app/Save.cpp", 6, "`desk` (line 4)")]),
    ("a store reached through another object, and a hook that edits", {"Tallowmere/app/Hook.cpp": source("""
        void later(Context& context, QUuid id)
        {
            const Job& job = *context.store.job(id);
            context.store.hooks.schedule();
            log(job.title);
        }
        """)}, [("Tallowmere/app/Hook.cpp", 5, "the schedule hook")]),
    ("a member store and a lookup's pointer held by auto", {"Tallowmere/views/Card.cpp": source("""
        void Card::refresh()
        {
            auto office = store_->state().office(officeID_);
            store_->editState([&](OfficeState& state) { state.offices.append(Office{}); });
            title_->setText(office->name);
        }
        """)}, [("Tallowmere/views/Card.cpp", 5, "`office` (line 3)")]),
    ("an iterator into the document's list", {"Tallowmere/app/Find.cpp": source("""
        void find(OfficeStore& store, QUuid id)
        {
            auto found = std::find_if(store.state().jobs.begin(), store.state().jobs.end(), same(id));
            store.addTask(Job{});
            log(found->title);
        }
        """)}, [("Tallowmere/app/Find.cpp", 5, "`found` (line 3)")]),
    ("a record handed out by a function given the document", {"Tallowmere/app/Director.cpp": source("""
        void greet(OfficeStore& store, QUuid officeID)
        {
            const Desk* director = managingDirector(store.state(), officeID);
            store.record(officeID, OfficeActivity::Kind::attention, u"x"_s, u"y"_s);
            log(director->name);
        }
        """)}, [("Tallowmere/app/Director.cpp", 5, "`director` (line 3)")]),
    ("a use in the return that follows the edit", {"Tallowmere/app/Back.cpp": source("""
        QString back(OfficeStore& store, QUuid id)
        {
            const Job* job = store.job(id);
            store.editTaskStampingCompletion(id, jobs::reopen);
            return job->title;
        }
        """)}, [("Tallowmere/app/Back.cpp", 5, "`job` (line 3)")]),
    ("a loop that reads at the top what an edit at the bottom may move", {"Tallowmere/app/Each.cpp": source("""
        void each(OfficeStore& store, QList<QUuid> ids, QUuid id)
        {
            const Job* job = store.job(id);
            for (const QUuid& other : ids) {
                log(job->title);
                store.editTaskStampingCompletion(other, jobs::reopen);
            }
        }
        """)}, [("Tallowmere/app/Each.cpp", 5, "in the pass of the loop before")]),
    ("an edit while a loop walks the document, and one it continues after", {"Tallowmere/app/Walk.cpp": source("""
        void walk(OfficeStore& store)
        {
            for (const Job& job : store.state().jobs) {
                if (job.title.isEmpty()) {
                    store.editTaskStampingCompletion(job.id, jobs::reopen);
                    continue;
                }
            }
            for (const Desk& desk : std::as_const(store.state().desks))
                store.saveNow();
        }
        """)}, [("Tallowmere/app/Walk.cpp", 5, "the loop of line 3"),
                ("Tallowmere/app/Walk.cpp", 10, "the loop of line 9")]),
    ("a break that leaves only a switch inside the walk", {"Tallowmere/app/Kinds.cpp": source("""
        void kinds(OfficeStore& store)
        {
            for (const Job& job : store.state().jobs) {
                switch (job.status) {
                case JobStatus::done:
                    store.editTaskStampingCompletion(job.id, jobs::archive);
                    break;
                default:
                    break;
                }
            }
        }
        """)}, [("Tallowmere/app/Kinds.cpp", 6, "the loop of line 3")]),
    ("a test's accessor read after the event loop ran", {
        "tests/support/Fixture.h": source("""
            struct Fixture {
                std::unique_ptr<OfficeStore> store;
                const Job& job(const QUuid& id) const { return *store->job(id); }
            };
            """),
        "tests/app/Shown_test.cpp": source("""
            #include "support/Fixture.h"
            TEST_F(Shown, Title)
            {
                const Job& shown = job(id);
                click(button);
                test::settle();
                EXPECT_EQ(shown.title, u"x"_s);
            }
            """)}, [("tests/app/Shown_test.cpp", 7, "settle(), which runs the event loop")]),
    ("a fixture's helper that edits, defined beside its header", {
        "tests/support/Road.h": source("""
            struct Road {
                std::unique_ptr<OfficeStore> store;
                QUuid addDesk(Access access);
            };
            """),
        "tests/support/Road.cpp": source("""
            QUuid Road::addDesk(Access access)
            {
                Desk desk;
                store->editState([&](OfficeState& state) { state.desks.append(desk); });
                return desk.id;
            }
            """),
        "tests/runtime/Scope_test.cpp": source("""
            #include "support/Road.h"
            TEST_F(Scope, Reviewer)
            {
                const Office& office = *store->state().office(officeID);
                const QUuid reviewer = addDesk(Access::review);
                EXPECT_EQ(scopeOf(office, reviewer), expected);
            }
            """)}, [("tests/runtime/Scope_test.cpp", 6, "addDesk(), which edits the store")]),
    ("a source's own helper that edits, through another helper", {"Tallowmere/app/Local.cpp": source("""
        namespace {
        void stamp(OfficeStore& store, QUuid id)
        {
            store.editTaskStampingCompletion(id, jobs::stamp);
        }
        void stampAll(OfficeStore& store, QUuid id)
        {
            const auto later = [&] { stamp(store, id); };
            stamp(store, id);
        }
        }
        void use(OfficeStore& store, QUuid id)
        {
            const Job* job = store.job(id);
            stampAll(store, id);
            log(job->title);
        }
        """)}, [("Tallowmere/app/Local.cpp", 16, "stampAll(), which edits the store")]),

    # ---- what stays fresh -----------------------------------------------------------------------
    ("a copy, and a pointer looked up again after the suspension", {"Tallowmere/runtime/Fresh.cpp": source("""
        QCoro::Task<void> run(OfficeStore& store, QUuid id)
        {
            const Job copy = *store.job(id);
            const Job* job = store.job(id);
            co_await QCoro::sleepFor(1s);
            job = store.job(id);
            if (!job)
                co_return;
            log(copy.title + job->title);
        }
        """)}, []),
    ("edits that leave before the reference is read again", {"Tallowmere/runtime/Leave.cpp": source("""
        bool settle(OfficeStore& store, QUuid id, bool hold)
        {
            const Job* job = store.job(id);
            if (hold) {
                if (job->title.isEmpty()) {
                    store.editTaskStampingCompletion(id, jobs::hold);
                }
                return false;
            }
            if (job->title == u"x"_s)
                store.editTaskStampingCompletion(id, jobs::reopen);
            else
                log(job->title);
            for (const Job& each : store.state().jobs) {
                if (each.id == id) {
                    store.editTaskStampingCompletion(id, jobs::reopen);
                    break;
                }
            }
            return true;
        }
        """)}, []),
    ("an edit in a lambda that runs later, and a widget made from the document", {
        "Tallowmere/views/Later.cpp": source("""
            void Later::build()
            {
                const Job* job = store_.job(id_);
                connect(button_, &QPushButton::clicked, this, [this] { store_.editTaskStampingCompletion(id_, jobs::reopen); });
                auto* card = new JobCard(store_, *store_.job(id_), this);
                store_.saveNow();
                label_->setText(job ? job->title : QString());
            }
            void Later::show()
            {
                auto* card = new JobCard(store_, *store_.job(id_), this);
                store_.saveNow();
                card->show();
            }
            """)}, [("Tallowmere/views/Later.cpp", 7, "`job` (line 3)")]),
    ("names in comments and literals, and another class's members of the names", {
        "Tallowmere/app/Words.cpp": source("""
            void words(OfficeStore& store, RunServices* services, QFile& file, QUuid id)
            {
                const Job* job = store.job(id);
                // co_await nothing; store.editTaskStampingCompletion(id) is not called here
                log(u"store.saveNow() co_await"_s);
                services->finish(id, JobStatus::done, QString());
                file.open(QIODevice::ReadOnly);
                log(job->title);
            }
            """)}, []),
    ("a local of the same name that copies, and one that has gone out of scope", {
        "Tallowmere/app/Shadow.cpp": source("""
            void shadow(OfficeStore& store, QUuid id)
            {
                {
                    const Job* job = store.job(id);
                    log(job->title);
                }
                store.saveNow();
                const Job job = *store.job(id);
                store.saveNow();
                log(job.title);
            }
            """)}, []),
    ("a reviewed exception", {"Tallowmere/app/Reviewed.cpp": source("""
        void reviewed(OfficeStore& store, QUuid id)
        {
            const OfficeState& state = store.state(); // reference reviewed: the document itself stays in place
            store.saveNow();
            log(state.jobs.size());
        }
        """)}, []),

    # ---- the marks and the lists ----------------------------------------------------------------
    ("a mark without its reason, and one that no report needs", {"Tallowmere/app/Marks.cpp": source("""
        void marks(OfficeStore& store, QUuid id)
        {
            const Job* job = store.job(id); // reference reviewed:
            store.saveNow();
            log(job->title);
            const Job copy = *store.job(id); // reference reviewed: a copy
        }
        """)}, [("Tallowmere/app/Marks.cpp", 3, "why the reference still holds"),
                ("Tallowmere/app/Marks.cpp", 6, "drop the `reference reviewed:` mark")]),
]


def plant(folder, files):
    for relative, text in {**BASE, **files}.items():
        path = pathlib.Path(folder) / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


class DocumentReferencesTest(unittest.TestCase):
    def test_stale_references_are_reported_at_their_use(self):
        for name, files, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                plant(folder, files)
                problems = check.check(folder, FREE)
                self.assertEqual(len(problems), len(expected), "\n".join(problems))
                for (path, line, words), problem in zip(expected, problems):
                    self.assertIn(f"{path}:{line}: error: ", problem)
                    self.assertIn(words, problem)

    def test_a_listed_operation_that_its_header_no_longer_declares_is_reported(self):
        with tempfile.TemporaryDirectory() as folder:
            plant(folder, {})
            problems = check.check(folder, {**FREE, "store/OfficeOperations.h": {"setPreferences", "renameOffice"}})
            self.assertEqual(len(problems), 1, "\n".join(problems))
            self.assertIn("FREE_EDITS names renameOffice of store/OfficeOperations.h", problems[0])


if __name__ == "__main__":
    unittest.main()
