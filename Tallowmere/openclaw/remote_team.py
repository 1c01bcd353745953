# Reads the team of the OpenClaw gateway on this host for the Lanternhall office floor: the agent
# roster and per-agent session counters, printed as one JSON line. It only looks things up; it
# never starts or changes anything on the gateway. Any failure ends it with status 1 and no output.
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys

LOOKUP_SECONDS = 18
PAGE_SIZE = 500
MAX_PAGES = 6


def find_tool():
    local = os.path.join(os.path.expanduser("~"), ".local", "bin", "openclaw")
    if os.path.isfile(local):
        return local
    found = shutil.which("openclaw")
    if found is None:
        raise RuntimeError("no openclaw")
    return found


def lookup(tool, method, params):
    # An argument list, never a shell: nothing in the parameters can become a command.
    done = subprocess.run(
        [tool, "gateway", "call", method, "--params", json.dumps(params), "--json"],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
        text=True,
        timeout=LOOKUP_SECONDS,
    )
    if done.returncode != 0:
        raise RuntimeError("lookup failed")
    return json.loads(done.stdout)


def session_page(tool, offset):
    page = lookup(tool, "sessions.list", {
        "limit": PAGE_SIZE,
        "offset": offset,
        "includeLastMessage": False,
        "includeDerivedTitles": False,
    })
    if not isinstance(page, dict) or not isinstance(page.get("sessions"), list):
        raise RuntimeError("unexpected session page")
    return page


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def count_sessions(tool, first_page):
    counters = {}
    seen_keys = set()
    requested = {0}
    page = first_page
    complete = False
    for number in range(1, MAX_PAGES + 1):
        for session in page["sessions"]:
            if not isinstance(session, dict):
                continue
            key = session.get("key")
            if isinstance(key, str):
                if key in seen_keys:
                    continue
                seen_keys.add(key)
            agent = session.get("agentId")
            if not isinstance(agent, str):
                continue
            entry = counters.setdefault(agent, {"active": 0, "observed": 0, "unknown": 0, "last": None})
            entry["observed"] += 1
            running = session.get("hasActiveRun")
            if running is True:
                entry["active"] += 1
            elif running is not False:
                entry["unknown"] += 1
            moment = session.get("lastActivityAt")
            if moment is None or (is_number(moment) and moment == 0):
                moment = session.get("updatedAt")
            if is_number(moment):
                entry["last"] = max(entry["last"] or 0, moment / 1000)
        if page.get("hasMore") is False:
            complete = True
            break
        if number == MAX_PAGES:
            break
        offset = page.get("nextOffset")
        if not isinstance(offset, int) or isinstance(offset, bool) or offset in requested:
            break
        requested.add(offset)
        page = session_page(tool, offset)
    return counters, complete


def text_of(value, limit):
    return (value if isinstance(value, str) else str(value))[:limit]


def first_present(*values):
    # The first value that is there and not empty; the last one is the fallback.
    for value in values[:-1]:
        if value is not None and value != "":
            return value
    return values[-1]


def team(roster, counters):
    if not isinstance(roster, dict) or not isinstance(roster.get("agents"), list):
        raise RuntimeError("unexpected roster")
    agents = []
    for agent in roster["agents"]:
        if not isinstance(agent, dict) or not isinstance(agent.get("id"), str):
            continue
        identity = agent.get("identity")
        if not isinstance(identity, dict):
            identity = {}
        model = agent.get("model")
        if isinstance(model, dict):
            model = model.get("primary")
        counted = counters.get(agent["id"], {"active": 0, "observed": 0, "unknown": 0, "last": None})
        agents.append({
            "id": agent["id"],
            "name": text_of(first_present(agent.get("name"), identity.get("name"), agent["id"]), 160),
            "role": text_of(first_present(identity.get("theme"), ""), 600),
            "model": text_of(first_present(model, ""), 200),
            "activeSessions": counted["active"],
            "observedSessions": counted["observed"],
            "unknownSessions": counted["unknown"],
            "lastActive": counted["last"],
        })
    return agents


def main():
    tool = find_tool()
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as workers:
        roster = workers.submit(lookup, tool, "agents.list", {})
        first_page = workers.submit(session_page, tool, 0)
        roster, first_page = roster.result(), first_page.result()
    counters, complete = count_sessions(tool, first_page)
    line = json.dumps({"agents": team(roster, counters), "complete": complete}, ensure_ascii=False)
    sys.stdout.buffer.write((line + "\n").encode("utf-8"))
    sys.stdout.buffer.flush()


try:
    main()
except BaseException:
    sys.exit(1)
