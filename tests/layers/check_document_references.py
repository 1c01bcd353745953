#!/usr/bin/env python3
"""Fails when a reference into the office document is still used after the document may have changed.

`OfficeStore::state()`, `job()` and `desk()` hand out references and pointers into the document
that the store keeps. An edit may give the document new lists and so free what they pointed at,
and a suspended coroutine, or a test that runs the event loop, lets other code edit it meanwhile.
The rule: read such a reference and be done with it before the next edit; copy what must outlive
it, or look it up again by its id.

The check reads every .h and .cpp of Tallowmere/ and tests/ and, function by function, follows
each local reference or pointer into the document:

- bound from `<store>.state()`, `.job(...)`, `.desk(...)` or `.openJobs()`, where a `<store>` is
  `store`, `store_`, `store()` or a name that the file or a header it includes declares of type
  OfficeStore (`context.store.job(id)` too); from an accessor of the file or of such a header that
  returns one (`const Job& job(QUuid id) { return *store->job(id); }`); from such a local
  (`state.desk(id)`, `job->children`, `*found`); or, for a record type of Tallowmere/model, from a
  function handed the store, what it hands out or such a local (`managingDirector(state, id)`).
  It is a reference or a pointer (`&`, `*`), or an `auto` that holds a lookup's pointer
  (`state.office(id)`) or an iterator (`std::find_if(...)`, `.begin()`); `new` makes none;
- the loop variable of a range-for over such an expression, and the loop itself: an edit in its
  body changes the list being walked.

Such a local goes stale at a suspension or an edit later in the same function, in a nested block
too but not in the body of a lambda defined there, which runs at another time:

- `co_await`;
- a call of one of the store's members in MEMBER_EDITS on a store, or of one of its hooks in
  HOOK_EDITS (`store.hooks.schedule()`);
- a call of one of the free operations in FREE_EDITS with a store among its arguments;
- a call of one of the functions in EVENT_LOOP, which run the event loop, where timers, ended
  writes and queued work edit the document (of members, only `exec()`);
- a call of a function that the file, or one of the tests' own headers it includes (and the source
  beside that header), defines and that does one of these outside the lambdas it makes (a
  fixture's `addDesk(...)`, a source's local helper), called by its name alone or on `this`.

After a `return`, `co_return`, `throw`, `break` or `continue` that the edit leads to before anything
else runs, the local is stale only up to there, until the end of the function, of the loop or
switch it breaks out of, or of the loop's pass; an edit in the first branch of an `if` leaves the
`else` branch alone. A stale local that is used again is reported once, at the first such use; a
loop that goes on to its next pass after an edit counts as a use of what it read before the edit.
A pointer assigned again (`job = store.job(id);`) is fresh from there on.

A reviewed exception is marked on the line of the binding or of the use with the comment
`// reference reviewed: <why it still holds>`, and sparingly. A mark without a reason, or one on a
line that the check would not report, is reported too; so is a name in FREE_EDITS that its header
no longer declares with a store among its parameters.

It reads the text, not the program: it knows blocks by their braces and names by their spelling.
Each offence is printed as `file:line: message`, the way compilers report.
"""

import bisect
import functools
import pathlib
import re
import sys

# The store's members that change the document, or that write it (a write may set aside a version
# that another program wrote, and its completion resumes code that may edit).
MEMBER_EDITS = {
    "setState", "editState", "editOutsideTasks", "addTask", "editTaskStampingCompletion", "editTaskUnstamped",
    "saveNow", "queueSave", "saveEditOrUndo", "saveNewTaskOrUndo", "saveChangesSinceOrUndo",
    "saveRefusableEditOrUndo", "holdSaves", "retryFailedSave", "flushPendingSave", "settleForSleep", "schedule",
    "record", "markInboxRead", "togglePause", "reportInterruptedLiaisonChains",
    "reportLiaisonChainsInterruptedAtLoad",
}
# Hooks that the layers above install on the store and that edit the document.
HOOK_EDITS = {"schedule", "stop", "checkRemoteResults", "reportIfReady", "refreshProviders"}
# Free operations, by the header below Tallowmere/ that declares them, that edit the store they are
# handed (directly, or through another operation of this list), outside any lambda they install.
FREE_EDITS = {
    "accounts/Accounts.h": {"addAccount", "addAccountAndSignIn", "disconnectAPIAccount", "removeAccount",
                            "renameSubscription", "signOut"},
    "accounts/Providers.h": {"freezeUnconfiguredAgentModels", "setExecutable"},
    "accounts/views/AccountsSettings.h": {"assignAccount"},
    "automations/AutomationStore.h": {"dispatchAutomations", "removeAutomation", "saveAutomation"},
    "automations/EventRuleStore.h": {"dispatchEventAutomations", "removeEventRule", "saveEventRule"},
    "cloud/AppendedJob.h": {"appendJob"},
    "cloud/CloudDelegations.h": {"prepareCloudDelegation", "reconcileCloudReports", "submitCloudDelegation",
                                 "updateCloudReceipt"},
    "cloud/TeamMail.h": {"receiveTeamMail"},
    "continuity/CodexContext.h": {"prepareCodexContext"},
    "continuity/ContinuityNotes.h": {"addNote"},
    "continuity/ProviderContextMaintenance.h": {"prepareProviderContext"},
    "director/PlanApplication.h": {"applyPlan"},
    "extensions/ExtensionRequests.h": {"resumeExtensionRequests"},
    "lifecycle/Backups.h": {"resetLocalOffice", "resetWorkspace", "restoreWorkspace"},
    "lifecycle/CompanySetup.h": {"finishCompanySetup", "saveSetupDraft"},
    "mac/MacAccess.h": {"recordMacAction"},
    "openclaw/OpenClawConversation.h": {"configureOpenClaw", "newOpenClawConversation", "sendOpenClaw"},
    "openclaw/RemoteDelegation.h": {"appendDelegated", "captureRemoteRun", "startDelegation"},
    "openclaw/RemoteResultChecks.h": {"checkInterruptedRemoteJob", "checkInterruptedReplies", "checkRemoteResults",
                                      "stopCheckingReplies"},
    "portfolio/Portfolio.h": {"saveProject", "setProjectArchived", "setProjectLibraryFolders"},
    "portfolio/ProjectAssignments.h": {"enqueueProjectAssignment", "requestResultRevision"},
    "portfolio/ReportCapture.h": {"captureProjectReport"},
    "portfolio/Results.h": {"commentResult", "importProjectResult", "reviewResult", "saveResult",
                            "setResultArchived", "writeResult"},
    "portfolio/views/PortfolioDetailRules.h": {"addComment", "approve", "toggleProjectArchive",
                                               "toggleResultArchive"},
    "runtime/AgentOperations.h": {"addDesk", "archiveDesk", "configureDesk", "resetSession", "setDepartment",
                                  "setDeskPaused", "setGoal", "wakeAgent"},
    "runtime/Approvals.h": {"answerAgentInput", "approvalEnded", "approvalRequested", "inputEnded",
                            "inputRequested", "respond", "saveMacPermissions"},
    "runtime/CompletedContext.h": {"saveCompletedCodexContext"},
    "runtime/Enqueue.h": {"editQueuedJob", "enqueue", "moveQueuedJob", "prepareHeldExternalJob", "queueTask",
                          "releaseHeldExternalJob"},
    "runtime/OfficeRuntime.h": {"runtimeTick"},
    "runtime/OwnerControls.h": {"queueRetry", "stop"},
    "runtime/ProjectWork.h": {"saveProjectSession"},
    "runtime/Reports.h": {"completeLiaisonIfReady", "reportIfReady"},
    "runtime/RunControls.h": {"bookTokens", "saveRunControls"},
    "runtime/RunEvents.h": {"askOwner", "finish", "pauseForGuardrail"},
    "runtime/RunTask.h": {"start"},
    "runtime/RunToolDispatcher.h": {"observeTool"},
    "runtime/Scheduling.h": {"block", "schedulePass"},
    "runtime/SleepWakeQuit.h": {"prepareForSystemSleep", "resumeAfterSystemWake", "stopForQuit"},
    "store/OfficeOperations.h": {"addOffice", "renameOffice", "setFolder", "setHiring", "setLimits", "setMacAccess",
                                 "setMemory", "setOfficeFurnishing", "setPreferences", "setRunTimeLimit"},
    "tessik/TessikConnections.h": {"disconnectTessik", "setTessikAllowedOffices", "signInTessik"},
    "tessik/TessikReports.h": {"reconcileTessikReports"},
    "tessik/TessikTasks.h": {"dismissTessikTask", "prepareTessik", "sendPreparedTessik", "submitTessik",
                             "updateTessikTask"},
    "tessik/TessikWorkspaceRefresh.h": {"refreshTessikWorkspace"},
    "tools-office/AutomationTools.h": {"handle"},
    "tools-office/CloudOfficeTools.h": {"handle"},
    "tools-office/ConversationTools.h": {"handle"},
    "tools-office/EventAutomationTools.h": {"handle"},
    "tools-office/KnowledgeTools.h": {"handle"},
    "tools-office/PortfolioToolWire.h": {"projects", "results"},
    "tools-office/PortfolioTools.h": {"handle"},
    "tools-office/TeamOfficeTools.h": {"handle"},
    "tools-office/TessikOfficeTools.h": {"handle"},
    "viewblocks/state/QuestionAnswers.h": {"answerOpenQuestion", "answerQuestion", "dismissQuestion"},
    "workspaces/ProviderProjects.h": {"setProviderProjectAccess"},
    "workspaces/TaskWorkspaces.h": {"updateTaskWorkspace"},
}
# Calls that run the event loop (Qt's, and the tests' helpers in tests/support that wait on it).
EVENT_LOOP = {
    "processEvents", "sendPostedEvents", "exec", "qWait", "qWaitFor", "waitFor", "waitUntil", "settle",
    "settleSaves", "spin", "awaited", "finish", "waitForWrites",
}

MARK = "reference reviewed:"

# The document's lookups, which hand out pointers: `auto found = state.office(id)`.
LOOKUPS = {"job", "desk", "office", "project", "result"}
ITERATOR = re.compile(
    r"^(?:std\s*::\s*(?:ranges\s*::\s*)?)?(?:find|find_if|lower_bound|upper_bound|max_element|min_element)\s*\("
    r"|(?:\.|->)\s*(?:begin|cbegin|constBegin|find|constFind)\s*\([^()]*\)\s*$")
KEYWORDS = {
    "return", "co_return", "co_await", "co_yield", "case", "delete", "new", "throw", "sizeof", "else", "do",
    "goto", "not", "and", "or", "typename", "decltype", "alignof", "noexcept", "static_cast", "const_cast",
    "reinterpret_cast", "dynamic_cast", "operator", "using", "namespace", "template", "public", "private",
    "protected", "Q_EMIT", "emit", "if", "for", "while", "switch", "catch", "struct", "class", "enum", "union",
    "default", "break", "continue", "try",
}
CONTROL = {"if", "for", "while", "switch"}
SPECIFIERS = {"const", "mutable", "noexcept", "override", "final", "volatile", "constexpr", "consteval"}

SPECIAL = re.compile(r"//|/\*|\"|'|^[ \t]*#", re.M)
RAW_PREFIX = re.compile(r"(?:u8|[uUL])?R$")
IDENTIFIER = re.compile(r"[A-Za-z_]\w*")
# The declarator of a reference or pointer and what follows its name; the type before it is read apart.
DECLARATOR = re.compile(r"(&&|&|\*)\s*(?:const\s+)?([A-Za-z_]\w*)\s*(=(?!=))")
TYPE_BEFORE = re.compile(r"(?:\bconst\s+)?(?:(?:\w+\s*::\s*)*\w+(?:\s*<[^;{}()=]*>)?)\s*(?:\bconst\s*)?$")
AUTO_DECLARATION = re.compile(r"(?:const\s+)?auto\s+([A-Za-z_]\w*)\s*=(?!=)")
STORE_DECLARED = re.compile(r"OfficeStore(?:\s*(?:&|\*|\s)\s*(?:const\s+)?([A-Za-z_]\w*)\s*[;,)=({]|\s*>\s*([A-Za-z_]\w*))")
ACCESSOR = re.compile(
    r"[&*]\s*(?:\w+\s*::\s*)*([A-Za-z_]\w*)\s*\([^;{}()]*\)\s*(?:const\s*)?\{\s*return\s+([^;{}]*);\s*\}")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)


def blank(text):
    """The code of a source with comments, literals and preprocessor lines made blanks (lines kept),
    and the reasons of the marks in its comments by line."""
    pieces = []
    marks = {}
    i = 0
    n = len(text)
    while True:
        m = SPECIAL.search(text, i)
        if not m:
            pieces.append(text[i:])
            break
        start = m.start()
        token = m.group()
        if token == "//":
            end = text.find("\n", start)
            end = n if end < 0 else end
        elif token == "/*":
            end = text.find("*/", start + 2)
            end = n if end < 0 else end + 2
        elif token == '"':
            prefix = RAW_PREFIX.search(text, max(0, start - 3), start)
            if prefix and not (prefix.start() > 0 and (text[prefix.start() - 1].isalnum() or text[prefix.start() - 1] == "_")):
                opening = text.find("(", start + 1)
                closing = ")" + text[start + 1:opening] + '"'
                end = text.find(closing, opening + 1)
                end = n if end < 0 else end + len(closing)
            else:
                end = start + 1
                while end < n and text[end] != '"' and text[end] != "\n":
                    end += 2 if text[end] == "\\" else 1
                end += 1
        elif token == "'":
            if start > 0 and text[start - 1].isalnum() and text[max(0, start - 2):start] not in ("u8",) \
                    and text[start - 1] not in "uUL":
                # A digit separator (1'000), not a character.
                pieces.append(text[i:start + 1])
                i = start + 1
                continue
            end = start + 1
            while end < n and text[end] != "'" and text[end] != "\n":
                end += 2 if text[end] == "\\" else 1
            end += 1
        else:
            end = start
            while True:
                line_end = text.find("\n", end)
                line_end = n if line_end < 0 else line_end
                if text[line_end - 1:line_end] == "\\":
                    end = line_end + 1
                    continue
                end = line_end
                break
        end = min(end, n)
        piece = text[start:end]
        if token in ("//", "/*") and MARK in piece:
            at = piece.index(MARK)
            marks[text.count("\n", 0, start + at) + 1] = piece[at + len(MARK):].split("*/")[0].strip()
        pieces.append(text[i:start])
        pieces.append(re.sub(r"[^\n]", " ", piece))
        i = end
    return "".join(pieces), marks


class Source:
    """A source's code, blanked, with its brackets matched and positions turned into lines."""

    def __init__(self, text):
        self.code, self.marks = blank(text)
        self._words = None
        self.starts = [0] + [m.end() for m in re.finditer(r"\n", self.code)]
        self.match = {}
        stack = []
        for m in re.finditer(r"[(){}\[\]]", self.code):
            c, at = m.group(), m.start()
            if c in "({[":
                stack.append((c, at))
                continue
            opening = {")": "(", "}": "{", "]": "["}[c]
            # A stray closing bracket (a macro's half) leaves the rest matched.
            depth = len(stack)
            while depth and stack[depth - 1][0] != opening:
                depth -= 1
            if depth:
                del stack[depth:]
                _, begin = stack.pop()
                self.match[begin] = at
                self.match[at] = begin

    def line(self, at):
        return bisect.bisect_right(self.starts, at)

    def words(self):
        if self._words is None:
            self._words = set(IDENTIFIER.findall(self.code))
        return self._words

    def previous(self, at):
        """The position of the last character before `at` that is not blank, or -1."""
        at -= 1
        code = self.code
        while at >= 0 and code[at].isspace():
            at -= 1
        return at

    def next(self, at):
        code = self.code
        while at < len(code) and code[at].isspace():
            at += 1
        return at

    def word_before(self, at):
        """The identifier that ends right before `at` (blanks skipped), with its start."""
        end = self.previous(at) + 1
        start = end
        code = self.code
        while start > 0 and (code[start - 1].isalnum() or code[start - 1] == "_"):
            start -= 1
        return code[start:end], start

    def word_at(self, at):
        m = IDENTIFIER.match(self.code, at)
        return m.group() if m else ""

    def closing(self, at):
        """Past the bracket that closes the one at `at`, or None."""
        end = self.match.get(at)
        return end + 1 if end is not None and end > at else None

    def stop_at(self, at, stops):
        """The first of the characters `stops` from `at` outside brackets opened after `at`, or
        the end of the code."""
        code = self.code
        i = at
        while i < len(code):
            c = code[i]
            if c in "([{":
                past = self.closing(i)
                if past is not None:
                    i = past
                    continue
            if c in stops:
                return i
            i += 1
        return len(code)

    def expression_end(self, at):
        """Where the expression from `at` ends: at a `;` or `,` outside brackets, or at the bracket
        that closes around it."""
        return self.stop_at(at, ")]};,")

    def statement_end(self, at):
        """Just past the statement that starts at `at`."""
        at = self.next(at)
        code = self.code
        if at >= len(code):
            return at
        if code[at] == "{":
            return self.closing(at) or len(code)
        word = self.word_at(at)
        if word in CONTROL or word == "catch":
            opening = self.next(at + len(word))
            if code.startswith("constexpr", opening):
                opening = self.next(opening + len("constexpr"))
            past = self.closing(opening) if code[opening:opening + 1] == "(" else None
            if past is not None:
                end = self.statement_end(past)
                if word == "if" and self.word_at(self.next(end)) == "else":
                    end = self.statement_end(self.next(end) + 4)
                return end
        if word == "else":
            return self.statement_end(at + 4)
        if word == "do":
            return self.to_semicolon(self.statement_end(at + 2))
        if word == "try":
            end = self.statement_end(at + 3)
            while self.word_at(self.next(end)) == "catch":
                end = self.statement_end(self.next(end))
            return end
        return self.to_semicolon(at)

    def to_semicolon(self, at):
        """Just past the `;` that ends the statement from `at`, or at the `}` that closes around it."""
        i = self.stop_at(at, ";}")
        return i + 1 if self.code[i:i + 1] == ";" else i

    def operand_end(self, at):
        """The end of the operand of a `co_await` at `at`: names, scopes, member access, calls,
        subscripts and a leading `*` or `!`."""
        code = self.code
        i = self.next(at)
        while i < len(code) and code[i] in "*!&(":
            if code[i] == "(":
                past = self.closing(i)
                return past if past is not None else i + 1
            i = self.next(i + 1)
        while i < len(code):
            c = code[i]
            if c.isalnum() or c == "_":
                i = IDENTIFIER.match(code, i).end() if IDENTIFIER.match(code, i) else i + 1
            elif code.startswith("::", i) or code.startswith("->", i):
                i += 2
            elif c == ".":
                i += 1
            elif c in "([{" and self.closing(i) is not None:
                i = self.closing(i)
            elif c == "<" and self.template_close(i) is not None:
                i = self.template_close(i) + 1
            elif c.isspace():
                j = self.next(i)
                if code[j:j + 1] in ("(", "[", ".", "{") or code.startswith("->", j) or code.startswith("::", j):
                    i = j
                else:
                    break
            else:
                break
        return i

    def template_close(self, at):
        depth = 0
        code = self.code
        for i in range(at, min(len(code), at + 200)):
            c = code[i]
            if c == "<":
                depth += 1
            elif c == ">":
                depth -= 1
                if depth == 0:
                    return i
            elif c in ";{}=":
                return None
        return None


def store_names(*texts):
    names = {"store", "store_"}
    for text in texts:
        for m in STORE_DECLARED.finditer(text):
            if not starts_word(text, m.start()):
                continue
            name = m.group(1) or m.group(2)
            if name not in ("const", "operator") and not name[0].isupper():
                names.add(name)
    return names


def store_access(names):
    """A read of the document through one of these stores, anywhere in a text."""
    alternatives = "|".join(sorted(re.escape(n) for n in names))
    return re.compile(r"(?<![\w])(?:" + alternatives + r")\s*(?:\(\s*\))?\s*(?:\.|->)\s*" + READS)


def head_access(names):
    """The same at the start of a text, through members on the way (`context.store.job(`)."""
    alternatives = "|".join(sorted(re.escape(n) for n in names))
    return re.compile(r"(?:\w+\s*(?:\(\s*\))?\s*(?:\.|->)\s*)*(?:" + alternatives + r")\s*(?:\(\s*\))?\s*"
                      r"(?:\.|->)\s*" + READS)


def branches(text):
    """What an expression yields: itself, or both branches of a conditional, each without a leading
    `*`, `&`, `(` or `std::as_const(`."""
    depth = 0
    parts = []
    start = 0
    for i, c in enumerate(text):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0 and (c == "?" or (c == ":" and text[i - 1:i] != ":" and text[i + 1:i + 2] != ":")):
            parts.append(text[start:i])
            start = i + 1
    parts.append(text[start:])
    if len(parts) > 1:
        parts = parts[1:]
    return [HEAD_NOISE.sub("", part) for part in parts]


def accessors(code, names):
    """The functions of a source that return a reference or pointer into the document."""
    reads = head_access(names)
    return {m.group(1) for m in ACCESSOR.finditer(code)
            if any(reads.match(head) for head in branches(m.group(2)))}


# What a store hands out of the document.
READS = r"(?:state\s*\(\s*\)|job\s*\(|desk\s*\(|openJobs\s*\(\s*\))"
READS_ANYWHERE = re.compile(r"(?:\.|->)\s*" + READS)
HEAD_NOISE = re.compile(r"^(?:\s|[*&(!]|std\s*::\s*as_const\s*\(|qAsConst\s*\()*")
LOCAL_HEAD = re.compile(r"([A-Za-z_]\w*)\s*(?:\.|->|\[|\)|$)")
SEARCH_HEAD = re.compile(
    r"(?:std\s*::\s*(?:ranges\s*::\s*)?)?(?:find|find_if|lower_bound|upper_bound|max_element|min_element)\s*\(")
CALL_HEAD = re.compile(r"(?:\w+\s*::\s*)*\w+\s*\(")


@functools.lru_cache(maxsize=4096)
def call_pattern(names):
    return re.compile(r"(?P<name>" + "|".join(names) + r")\s*(?:<[^;{}()]*?>\s*)?\(")


def calls(source, names):
    """The calls in a source of functions of these names (template arguments allowed)."""
    present = tuple(sorted(source.words() & names))
    return call_pattern(present).finditer(source.code) if present else ()


def starts_word(code, at):
    return at == 0 or not (code[at - 1].isalnum() or code[at - 1] == "_")


class Stale:
    """Since when a local may point at something gone, and where it may not (the rest of a branch
    that left, the other branch of an if)."""

    def __init__(self, line, what, quiet):
        self.line = line
        self.what = what
        self.quiet = quiet  # (from, to) positions where it is not stale

    def applies(self, at):
        return not any(begin <= at < end for begin, end in self.quiet)


class Binding:
    def __init__(self, name, line, tracked):
        self.name = name
        self.line = line
        self.tracked = tracked
        self.stale = None
        self.reported = False


class Scope:
    def __init__(self, kind, end, loop=None):
        self.kind = kind  # "function" (the body of a function or lambda) or "block"
        self.end = end
        self.bindings = {}
        self.loop = loop  # "for", "while", "do" or "switch"
        self.iterated = None  # the line of a range-for over the document
        self.edited = None  # the first edit in a loop that goes on after it
        self.used = {}  # locals from outside the loop read in it before an edit, by id
        self.assigned = set()
        # For an if with an else: where its first branch is, and where the else branch.
        self.alternative = None


class Checker:
    def __init__(self, source, names, accessor_names, path, rules):
        self.s = source
        self.path = path
        self.rules = rules
        self.problems = []
        self.used_marks = set()
        alternatives = "|".join(sorted(re.escape(n) for n in names))
        self.access = store_access(names)
        prefix = r"(?:\w+\s*(?:\(\s*\))?\s*(?:\.|->)\s*)*"
        self.head_access = head_access(names)
        self.head_accessor = re.compile(prefix + r"(?:" + "|".join(sorted(accessor_names)) + r")\s*\(") \
            if accessor_names else None
        self.handed = re.compile(r"[(,]\s*\*?\s*(?:" + alternatives + r")\s*(?:\(\s*\))?\s*[,)]")
        self.store_word = re.compile(r"(?<![\w])(?:" + alternatives + r")\b")
        self.member_edit = re.compile(
            r"(?P<store>" + alternatives + r")\s*(?:\(\s*\))?\s*(?:\.|->)\s*(?:(?P<hook>hooks\s*\.\s*)?)"
            r"(?P<name>\w+)\s*(?:<[^;{}()]*?>\s*)?\(")
        self.local_names = set()
        self.known_edits = set()

    def report(self, line, message):
        self.problems.append(f"{self.path}:{line}: error: {message}")

    # ---- what the source holds --------------------------------------------------------------
    def events(self):
        code = self.s.code
        found = []
        for m in re.finditer(r"for\b", code):
            if starts_word(code, m.start()):
                self.control(m, found)
        for m in DECLARATOR.finditer(code):
            self.declaration(m, found)
        for m in AUTO_DECLARATION.finditer(code):
            self.auto_declaration(m, found)
        bound, walked = self.candidates([e[3] for e in found if e[2] == "bind"])
        if not bound and not walked and not self.s.marks:
            # Nothing here points into the document.
            return []
        self.set_local_edits(self.known_edits | self.editing_functions(self.known_edits))
        for m in re.finditer(r"[{}]", code):
            found.append((m.start(), 1, "open", None) if m.group() == "{" else (m.start(), 6, "close", None))
        for m in re.finditer(r"(?:if|while|switch)\b", code):
            if starts_word(code, m.start()):
                self.control(m, found)
        for m in re.finditer(r"do\b", code):
            body = self.s.next(m.end())
            if starts_word(code, m.start()) and code[body:body + 1] == "{":
                found.append((m.start(), 0, "control", ("do", self.s.statement_end(m.start()), None)))
        for at, line, what, _ in self.edit_points():
            found.append((at, 5, "edit", (line, what)))
        if bound:
            for m in re.finditer(r"(?:" + "|".join(sorted(bound)) + r")\b", code):
                if starts_word(code, m.start()):
                    found.append((m.start(), 3, "name", m.group()))
        found.sort(key=lambda e: (e[0], e[1]))
        return found

    def edit_points(self):
        """Where the document may change: (just past the call, its line, what it is, where it starts)."""
        code = self.s.code
        points = []

        def call(m, what):
            past = self.s.closing(m.end() - 1)
            if past is not None:
                points.append((past, self.s.line(m.start()), what, m.start()))

        for m in self.member_edit.finditer(code):
            if not starts_word(code, m.start()):
                continue
            names = HOOK_EDITS if m.group("hook") else MEMBER_EDITS
            if m.group("name") in names:
                call(m, f"the {m.group('name')} hook" if m.group("hook") else f"{m.group('store')}.{m.group('name')}()")
        for m in calls(self.s, self.rules.free_names):
            if not starts_word(code, m.start()) or self.member_call(m.start()):
                continue
            close = self.s.match.get(m.end() - 1)
            if close is not None and self.store_word.search(code, m.end(), close):
                call(m, f"{m.group('name')}()")
        for m in calls(self.s, EVENT_LOOP):
            if not starts_word(code, m.start()) or self.defined_here(m.start()):
                continue
            # Of members of that name, only an event loop's or a dialog's exec() runs one.
            if self.member_call(m.start()) and m.group("name") != "exec":
                continue
            call(m, f"{m.group('name')}(), which runs the event loop,")
        if self.local_names:
            for m in calls(self.s, self.local_names):
                if not starts_word(code, m.start()) or self.defined_here(m.start()):
                    continue
                # Another object's member of that name is another function.
                if self.member_call(m.start()) and not self.s.code[max(0, m.start() - 6):m.start()].endswith("this->"):
                    continue
                call(m, f"{m.group('name')}(), which edits the store,")
        for m in re.finditer(r"co_await\b", code):
            if starts_word(code, m.start()):
                points.append((self.s.operand_end(m.end()), self.s.line(m.start()), "co_await", m.start()))
        return points

    def member_call(self, at):
        before = self.s.previous(at)
        return self.s.code[before:before + 1] == "." or self.s.code[before - 1:before + 1] == "->"

    def defined_here(self, at):
        """Whether the name at `at` is declared or defined rather than called: a type stands before it."""
        word, _ = self.s.word_before(at)
        before = self.s.previous(at)
        code = self.s.code
        return (bool(word) and word not in KEYWORDS and (code[before].isalnum() or code[before] == "_")) \
            or code[before:before + 1] == "~"

    def editing_functions(self, known=frozenset()):
        """The functions this source defines that edit the store or run the event loop outside the
        lambdas they make, directly or through one another, besides those `known` to."""
        code = self.s.code
        bodies = []
        for m in re.finditer(r"\{", code):
            kind, _ = self.scope_kind(m.start())
            if kind != "function":
                continue
            close = self.s.match.get(m.start())
            if close is None:
                continue
            bodies.append((m.start(), close, self.function_name(m.start())))
        names = set()
        while True:
            self.set_local_edits(set(known) | names)
            grown = False
            for _, _, _, start in self.edit_points():
                # The innermost body around the call: a lambda's runs at another time.
                around = None
                for body in bodies:
                    if body[0] < start < body[1] and (around is None or body[0] > around[0]):
                        around = body
                if around and around[2] and around[2] not in names and around[2] not in known:
                    names.add(around[2])
                    grown = True
            if not grown:
                return names

    def function_name(self, at):
        """The name of the function whose body opens at `at`, or None for a lambda."""
        code = self.s.code
        close = self.s.previous(at)
        while close >= 0 and code[close] != ")":
            word, start = self.s.word_before(close + 1)
            if not word:
                return None
            close = self.s.previous(start)
        opening = self.s.match.get(close) if close >= 0 else None
        if opening is None or code[self.s.previous(opening):self.s.previous(opening) + 1] == "]":
            return None
        word, _ = self.s.word_before(opening)
        return word or None

    def set_local_edits(self, names):
        self.local_names = set(names)

    def candidates(self, binds):
        """The names of the locals that may point into the document (bound to it directly, or to
        another such name), and whether a range-for may walk it."""
        code = self.s.code
        names = set()
        pending = [(name, code[start:end], typed) for name, start, end, kind, typed in binds if kind != "copy"]
        grown = True
        while grown:
            grown = False
            for name, text, typed in pending:
                if name not in names and self.reads_document(text, typed, names.__contains__):
                    names.add(name)
                    grown = True
        walked = "" in names
        names.discard("")
        return names, walked

    def control(self, m, found):
        code = self.s.code
        if code[m.start() - 1:m.start()] in (".", ">", ":", "_") or code[m.start() - 1:m.start()].isalnum():
            return
        opening = self.s.next(m.end())
        if code.startswith("constexpr", opening):
            opening = self.s.next(opening + len("constexpr"))
        close = self.s.match.get(opening) if code[opening:opening + 1] == "(" else None
        if close is None:
            return
        alternative = None
        if m.group() == "if":
            # The first branch, and the else branch that runs instead of it.
            first_end = self.s.statement_end(close + 1)
            after = self.s.next(first_end)
            if self.s.word_at(after) == "else":
                alternative = (close + 1, first_end, (after, self.s.statement_end(after + 4)))
        found.append((opening, 0, "control", (m.group(), self.s.statement_end(m.start()), alternative)))
        if m.group() != "for":
            return
        # A range-for: its `:` outside brackets, not of a `::`.
        i = opening + 1
        colon = None
        while i < close:
            c = code[i]
            if c in "([{" and self.s.closing(i) is not None:
                i = self.s.closing(i)
                continue
            if c == ";":
                return
            if c == ":" and code[i + 1:i + 2] != ":" and code[i - 1:i] != ":":
                colon = i
                break
            i += 1
        if colon is None:
            return
        declared = code[opening + 1:colon]
        structured = re.search(r"\[([^\]]*)\]\s*$", declared)
        names = IDENTIFIER.findall(structured.group(1)) if structured else IDENTIFIER.findall(declared)[-1:]
        reference = bool(re.search(r"[&*]", declared))
        for name in names:
            found.append((colon, 2, "bind", (name, colon + 1, close, "loop" if reference else "copy", "")))
        found.append((colon, 2, "bind", ("", colon + 1, close, "range", "")))

    def at_statement_start(self, at):
        before = self.s.previous(at)
        if before < 0:
            return True
        c = self.s.code[before]
        if c in ";{}":
            return True
        if c == "(":
            return self.s.word_before(before)[0] in CONTROL
        if c == ")":
            # After the condition of a control statement without braces.
            opening = self.s.match.get(before)
            return opening is not None and self.s.word_before(opening)[0] in CONTROL
        if c == ":":
            return self.s.code[before - 1:before] != ":" and re.search(
                r"(?:\bcase\b[^;{}?]*|\bdefault\s*|\bpublic\s*|\bprivate\s*|\bprotected\s*)$",
                self.s.code[max(0, before - 80):before]) is not None
        return self.s.word_before(at)[0] == "else"

    def declaration(self, m, found):
        code = self.s.code
        # Types are read on the declarator's line.
        typed = TYPE_BEFORE.search(code, max(code.rfind("\n", 0, m.start()) + 1, m.start() - 160), m.start())
        if not typed or not typed.group().strip():
            return
        first = IDENTIFIER.match(code, typed.start())
        if not first or first.group() in KEYWORDS or not self.at_statement_start(typed.start()):
            return
        end = self.s.expression_end(m.end())
        found.append((end, 2, "bind", (m.group(2), m.end(), end, m.group(1), typed.group())))

    def auto_declaration(self, m, found):
        if not starts_word(self.s.code, m.start()) or not self.at_statement_start(m.start()):
            return
        end = self.s.expression_end(m.end())
        text = self.s.code[m.end():end].strip()
        last = re.search(r"(?:\.|->)\s*(\w+)\s*\([^()]*\)\s*$", text)
        if (last and last.group(1) in LOOKUPS) or ITERATOR.search(text):
            found.append((end, 2, "bind", (m.group(1), m.end(), end, "*", "")))

    def reads_document(self, text, typed, held):
        """Whether an initializer yields a reference into the document: read through a store or an
        accessor, through a local that `held` says points into it, through a search of such a list
        (an iterator), or, for a type of the document's records, from a function handed the store,
        what it hands out or such a local."""
        for head in branches(text):
            if head.startswith("new ") or not head:
                continue
            if self.head_access.match(head) or (self.head_accessor and self.head_accessor.match(head)):
                return True
            local = LOCAL_HEAD.match(head)
            if local and held(local.group(1)):
                return True
            search = SEARCH_HEAD.match(head)
            if search:
                inner = head[search.end():]
                if self.access.search(inner) or any(held(word) for word in IDENTIFIER.findall(inner)):
                    return True
            call = CALL_HEAD.match(head)
            if call and self.rules.model_type.search(typed):
                arguments = head[call.end() - 1:]
                if self.handed.search(arguments) or self.access.search(arguments) \
                        or any(held(word) for word in IDENTIFIER.findall(arguments)):
                    return True
        return False

    def documentary(self, scopes, text, typed):
        """Whether an initializer reads the document, directly or through a local that points into it."""
        def held(name):
            _, binding = self.resolve(scopes, name)
            return binding is not None and binding.tracked
        return self.reads_document(text, typed, held)

    # ---- the walk through the source ------------------------------------------------------------
    def scope_kind(self, at):
        """("function", its parameters) for the brace of the body of a function or lambda, else
        ("block", [])."""
        code = self.s.code
        i = self.s.previous(at)
        for _ in range(8):
            if i < 0:
                return "block", []
            word, start = self.s.word_before(i + 1)
            if word in SPECIFIERS:
                i = self.s.previous(start)
                continue
            arrow = code.rfind("->", max(0, i - 120), i + 1)
            if arrow > 0 and re.fullmatch(r"->\s*[\w:<>,\s*&]+", code[arrow:i + 1]) \
                    and code[self.s.previous(arrow)] == ")":
                i = self.s.previous(arrow)
                continue
            if code[i] == "]":
                return "function", []
            break
        if i < 0 or code[i] != ")" or i not in self.s.match:
            return "block", []
        opening = self.s.match[i]
        before = self.s.previous(opening)
        if before >= 0 and code[before] == "]":
            return "function", self.parameters(opening, i)
        word, _ = self.s.word_before(opening)
        if word in CONTROL or word in ("catch", "constexpr"):
            return "block", []
        if not word and not (before >= 0 and code[before] in ")=<>!+-*/%&|^~["):
            return "block", []
        return "function", self.parameters(opening, i)

    def parameters(self, opening, close):
        names = []
        depth = 0
        start = opening + 1
        code = self.s.code
        pieces = []
        for i in range(opening + 1, close):
            c = code[i]
            if c in "(<[{":
                depth += 1
            elif c in ")>]}":
                depth -= 1
            elif c == "," and depth == 0:
                pieces.append(code[start:i])
                start = i + 1
        pieces.append(code[start:close])
        for piece in pieces:
            words = IDENTIFIER.findall(piece.split("=")[0])
            if len(words) >= 2:
                names.append(words[-1])
        return names

    def resolve(self, scopes, name):
        for scope in reversed(scopes):
            if name in scope.bindings:
                return scope, scope.bindings[name]
        return None, None

    def walk(self):
        code = self.s.code
        scopes = [Scope("function", len(code) + 1)]
        declared_at = set()
        for at, _, kind, data in self.events():
            while len(scopes) > 1 and at >= scopes[-1].end:
                self.close(scopes)
            if kind == "control":
                word, end, alternative = data
                scope = Scope("block", end, loop=word if word != "if" else None)
                scope.alternative = alternative
                scopes.append(scope)
            elif kind == "open":
                past = self.s.closing(at) or len(code)
                scope_kind, parameters = self.scope_kind(at)
                scope = Scope(scope_kind, past)
                for name in parameters:
                    scope.bindings[name] = Binding(name, self.s.line(at), False)
                scopes.append(scope)
            elif kind == "close":
                while len(scopes) > 1 and scopes[-1].end == at + 1:
                    self.close(scopes)
            elif kind == "bind":
                self.bind(scopes, data, declared_at)
            elif kind == "edit":
                self.edited(scopes, at, data)
            elif kind == "name" and at not in declared_at:
                self.name(scopes, at, data)
        while len(scopes) > 1:
            self.close(scopes)
        for line, reason in sorted(self.s.marks.items()):
            if not reason:
                self.report(line, f"say after `{MARK}` why the reference still holds")
            elif line not in self.used_marks:
                self.report(line, f"nothing here is reported any more: drop the `{MARK}` mark")
        return self.problems

    def bind(self, scopes, data, declared_at):
        name, start, end, kind, typed = data
        line = self.s.line(start)
        text = self.s.code[start:end]
        tracked = kind != "copy" and self.documentary(scopes, text, typed)
        if kind == "range":
            if tracked:
                scopes[-1].iterated = line
            return
        name_at = self.s.code.rfind(name, 0, start)
        declared_at.add(name_at)
        scopes[-1].bindings[name] = Binding(name, line, tracked)

    def leaving(self, scopes, at):
        """The statement by which the code after an edit that ends at `at` leaves, before it reaches
        anything else that runs after the edit: (its word, where it is, the scopes still open there);
        None when it falls through to the end of a loop's pass or of the function, or cannot tell."""
        code = self.s.code
        depth = len(scopes)
        i = at
        for _ in range(64):
            i = self.s.next(i)
            while depth > 1 and scopes[depth - 1].end <= i:
                if scopes[depth - 1].kind == "function" or scopes[depth - 1].loop in ("for", "while", "do"):
                    return None
                depth -= 1
            if i >= len(code):
                return None
            c = code[i]
            if c == ";":
                i += 1
            elif c == "}":
                if depth <= 1 or scopes[depth - 1].end != i + 1:
                    return None
                closed = scopes[depth - 1]
                if closed.kind == "function" or closed.loop in ("for", "while", "do"):
                    return None
                depth -= 1
                i += 1
                after = self.s.next(i)
                if self.s.word_at(after) == "else":
                    # The branch not taken.
                    i = self.s.statement_end(after + 4)
            else:
                word = self.s.word_at(i)
                if word in ("return", "co_return", "throw", "break", "continue"):
                    return word, i, scopes[:depth]
                if not word or word in ("else", "case", "default"):
                    return None
                i = self.s.statement_end(i)
        return None

    def edited(self, scopes, at, data):
        line, what = data
        left = self.leaving(scopes, at)
        quiet = []
        # The loop whose pass the code leaves, and whether it leaves the whole loop.
        target, ends_loop = None, False
        if left:
            word, where, open_scopes = left
            if word in ("return", "co_return", "throw"):
                function = next(scope for scope in reversed(open_scopes) if scope.kind == "function")
                quiet.append((self.s.to_semicolon(where), function.end))
                ends_loop = True
            else:
                for scope in reversed(open_scopes):
                    if scope.kind == "function":
                        break
                    if scope.loop and (word == "break" or scope.loop != "switch"):
                        target = scope
                        break
                if target is not None:
                    quiet.append((where, target.end))
        for scope in reversed(scopes):
            if scope.alternative and scope.alternative[0] <= at < scope.alternative[1]:
                quiet.append(scope.alternative[2])
            if scope.kind == "function":
                break
        stale = Stale(line, what, quiet)
        beyond = target is None and not ends_loop  # scopes outside `target` go on after the edit
        for scope in reversed(scopes):
            for binding in scope.bindings.values():
                if binding.tracked and (binding.stale is None or (binding.stale.quiet and not quiet)):
                    binding.stale = stale
            leaves_it = ends_loop or (not beyond and left and left[0] == "break")
            if scope is target:
                beyond = True
            if scope.loop and scope.loop != "switch" and scope.edited is None and not leaves_it:
                scope.edited = (line, what)
            if scope.iterated is not None and not leaves_it:
                if scope.iterated in self.s.marks or line in self.s.marks:
                    self.used_marks.add(scope.iterated if scope.iterated in self.s.marks else line)
                else:
                    self.report(line, f"{what} may change the document while the loop of line {scope.iterated} "
                                      f"walks it: walk a copy, or gather the ids first and edit after the loop")
                scope.iterated = None
            if scope.kind == "function":
                break

    def name(self, scopes, at, name):
        scope, binding = self.resolve(scopes, name)
        if binding is None or not binding.tracked:
            return
        code = self.s.code
        before = self.s.previous(at)
        if before >= 0 and (code[before] == "." or code[before - 1:before + 1] in ("->", "::")):
            return
        after = self.s.next(at + len(name))
        if code.startswith("::", after):
            return
        word, _ = self.s.word_before(at)
        if word and word not in KEYWORDS and (code[before].isalnum() or code[before] == "_") \
                and code[after:after + 1] in ("=", ";", "{", "(", ",", ")", ":", "["):
            # Another local of that name from here on: a copy, a parameter...
            scopes[-1].bindings[name] = Binding(name, self.s.line(at), False)
            return
        if code[after:after + 1] == "(" and not code[before:before + 1] == "*":
            return
        if code[after:after + 1] == "=" and code[after + 1:after + 2] != "=" and \
                (self.at_statement_start(at) or code[before:before + 1] == "("):
            # Looked up again: fresh from here on.
            binding.stale = None
            for loop in self.loops_between(scopes, scope):
                loop.assigned.add(id(binding))
            return
        if binding.stale is None or not binding.stale.applies(at):
            for loop in self.loops_between(scopes, scope):
                if id(binding) not in loop.assigned and loop.edited is None:
                    loop.used.setdefault(id(binding), (binding, self.s.line(at)))
            return
        self.stale_use(binding, self.s.line(at), binding.stale.line, binding.stale.what)

    def stale_use(self, binding, line, edit_line, what):
        if binding.reported:
            return
        for marked in (binding.line, line):
            if marked in self.s.marks:
                self.used_marks.add(marked)
                return
        binding.reported = True
        self.report(line, f"`{binding.name}` (line {binding.line}) points into the office document, which "
                          f"{what} at line {edit_line} may have changed: copy what must outlive the edit, or "
                          f"look it up again by its id")

    def loops_between(self, scopes, owner):
        """The loops inside the scope that holds a local, up to the innermost scope, in one function."""
        loops = []
        for scope in reversed(scopes):
            if scope is owner:
                return loops
            if scope.loop and scope.loop != "switch":
                loops.append(scope)
            if scope.kind == "function":
                return []
        return loops

    def close(self, scopes):
        scope = scopes.pop()
        if scope.loop and scope.edited is not None:
            line, what = scope.edited
            for binding, used in scope.used.values():
                self.stale_use(binding, used, line, f"{what}, in the pass of the loop before,")


def included_headers(path, text, root, rules, cache):
    """What the project's headers that `text` includes give the check: the stores they declare,
    their accessors, and, for the tests' own headers and the sources beside them, the functions
    they define that edit the store. Headers are found the way the compiler finds them."""
    names, found, editing = set(), set(), set()
    for name in INCLUDE.findall(text):
        for base in (path.parent, root / "tests", root / "Tallowmere"):
            candidate = base / name
            if candidate not in cache:
                if not candidate.is_file():
                    continue
                cache[candidate] = read_header(candidate, root, rules)
            names |= cache[candidate][0]
            found |= cache[candidate][1]
            editing |= cache[candidate][2]
            break
    return names, found, editing


def read_header(path, root, rules):
    text = path.read_text(encoding="utf-8", errors="replace")
    code = blank(text)[0]
    declared = store_names(code)
    editing = set()
    if (root / "tests") in path.parents:
        source = Source(text)
        beside = path.with_suffix(".cpp")
        for piece in [source] + ([Source(beside.read_text(encoding="utf-8", errors="replace"))] if beside.is_file() else []):
            editing |= Checker(piece, declared | store_names(piece.code), set(), path, rules).editing_functions(editing)
    return declared, accessors(code, declared), editing


class Rules:
    """What counts as an edit, and the record types of the document, for the project at `root`."""

    def __init__(self, root, free_edits=None):
        self.free_edits = FREE_EDITS if free_edits is None else free_edits
        self.free_names = set().union(*self.free_edits.values())
        names = set()
        for path in sorted((root / "Tallowmere" / "model").glob("*.h")):
            names |= set(re.findall(r"^(?:struct|class)\s+(\w+)\s*(?:final\s*)?[:{]",
                                    path.read_text(encoding="utf-8", errors="replace"), re.M))
        self.model_type = re.compile(r"\b(?:" + "|".join(sorted(names)) + r")\b") if names else re.compile(r"(?!)")

    def stale_free_edits(self, root):
        problems = []
        for header, names in sorted(self.free_edits.items()):
            path = root / "Tallowmere" / header
            code = blank(path.read_text(encoding="utf-8", errors="replace"))[0] if path.is_file() else ""
            for name in sorted(names):
                if not re.search(r"\b" + name + r"\s*\([^;{]*\bOfficeStore\s*&", code):
                    problems.append(f"{__file__}:1: error: FREE_EDITS names {name} of {header}, which no longer "
                                    f"declares it with the store among its parameters: drop it or name its header")
        return problems


def check(root, free_edits=None):
    root = pathlib.Path(root)
    rules = Rules(root, free_edits)
    problems = rules.stale_free_edits(root)
    cache = {}
    for folder in ("Tallowmere", "tests"):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp") or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            declared, found, editing = included_headers(path, text, root, rules, cache)
            # A source that reads nothing of the document has nothing to follow.
            if not READS_ANYWHERE.search(text) and not any(re.search(r"\b" + name + r"\s*\(", text) for name in found):
                continue
            source = Source(text)
            names = store_names(source.code) | declared
            found |= accessors(source.code, names)
            checker = Checker(source, names, found, path, rules)
            checker.known_edits = editing
            problems += sorted(checker.walk(), key=lambda problem: int(problem.split(":")[1]))
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    problems = check(root)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
