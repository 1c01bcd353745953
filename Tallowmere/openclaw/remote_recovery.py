# Looks up the state and final reply text of one recorded run on the OpenClaw gateway of this host,
# for Lanternhall, whose reply stream for the run was lost. It only reads (agent.wait, chat.history,
# chat.message.get); it never sends a task again. It writes exactly one JSON line. The two lines
# before this text define `request`, with the run's `runID`, `sessionKey` and `agent`.
import os
import select
import shutil
import subprocess
import sys
import time

LIMIT = 1_000_000
TEXT_LIMIT = 120_000
DEADLINE = time.monotonic() + 32
LOOKUP_SECONDS = 12
ALLOWED = ("agent.wait", "chat.history", "chat.message.get")


class Failure(Exception):
    pass


def find_tool():
    local = os.path.join(os.path.expanduser("~"), ".local", "bin", "openclaw")
    if os.path.isfile(local):
        return local
    found = shutil.which("openclaw")
    if found is None:
        raise Failure("no openclaw")
    return found


def lookup(tool, method, params):
    if method not in ALLOWED:
        raise Failure("method not allowed")
    budget = min(LOOKUP_SECONDS, DEADLINE - time.monotonic())
    if budget <= 0:
        raise Failure("no time left")
    ends = time.monotonic() + budget
    # An argument list, never a shell: nothing in the parameters can become a command.
    tool_process = subprocess.Popen(
        [tool, "gateway", "call", method, "--params", json.dumps(params), "--json"],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
    )
    try:
        output = bytearray()
        descriptor = tool_process.stdout.fileno()
        while True:
            left = ends - time.monotonic()
            if left <= 0:
                raise Failure("lookup took too long")
            ready, _, _ = select.select([descriptor], [], [], min(0.2, left))
            if not ready:
                continue
            piece = os.read(descriptor, 65536)
            if not piece:
                break
            output += piece
            if len(output) > LIMIT:
                raise Failure("lookup answer too large")
        status = tool_process.wait(timeout=max(0.1, ends - time.monotonic()))
        if status != 0:
            raise Failure("lookup failed")
        answer = json.loads(output.decode("utf-8"))
        if not isinstance(answer, dict):
            raise Failure("lookup answer is not an object")
        return answer
    except Failure:
        raise
    except Exception as error:
        raise Failure(str(error))
    finally:
        if tool_process.poll() is None:
            tool_process.kill()
        tool_process.wait()
        tool_process.stdout.close()


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def marker_of(message):
    marker = message.get("__openclaw")
    return marker if isinstance(marker, dict) else None


def reply_text(message):
    # The visible reply of this run in one history message, or None.
    if not isinstance(message, dict) or message.get("role") != "assistant":
        return None
    marker = marker_of(message)
    if marker is None or marker.get("runId") != request["runID"]:
        return None
    if "openclawMessageToolMirror" in message or "openclawDeliveryMirror" in message:
        return None
    if message.get("provider") == "openclaw" and message.get("model") in (
            "delivery-mirror", "gateway-injected", "automation-result"):
        return None
    provenance = message.get("provenance")
    if isinstance(provenance, dict) and provenance.get("kind") in ("inter_session", "internal_system"):
        return None
    if message.get("channel") in ("analysis", "commentary"):
        return None
    if message.get("stopReason") in ("toolUse", "tool_use", "tool_calls"):
        return None
    content = message.get("content")
    if isinstance(content, str):
        return content
    if isinstance(content, list):
        return "\n".join(part["text"] for part in content
                         if isinstance(part, dict) and part.get("type") == "text" and isinstance(part.get("text"), str))
    return None


def full_text(tool, terminal_reply):
    # The run's whole final text from the session's history, or None when it can't be told apart.
    try:
        history = lookup(tool, "chat.history", {
            "sessionKey": request["sessionKey"], "agentId": request["agent"], "limit": 50})
    except Failure:
        return None
    session = history.get("sessionKey")
    if (isinstance(session, str) and session != request["sessionKey"]) or not isinstance(history.get("messages"), list):
        return None
    chosen = None
    for message in reversed(history["messages"]):
        text = reply_text(message)
        if text is not None and text.strip():
            chosen = (message, text)
            break
    if chosen is None:
        return None
    message, text = chosen
    marker = marker_of(message)
    if marker.get("truncated") is True:
        message_id = marker.get("id")
        if not isinstance(message_id, str) or not message_id or len(message_id) > 200:
            return None
        try:
            answer = lookup(tool, "chat.message.get", {
                "sessionKey": request["sessionKey"], "agentId": request["agent"], "messageId": message_id})
        except Failure:
            return None
        whole = answer.get("message")
        whole_text = reply_text(whole) if answer.get("ok") is True else None
        if not whole_text:
            return None
        whole_marker = marker_of(whole)
        if whole_marker.get("truncated") is True or whole_marker.get("id") != message_id:
            return None
        text = whole_text
    expected = terminal_reply.get("text")
    expected = expected.strip() if isinstance(expected, str) else ""
    if expected.endswith("\u2026"):
        expected = expected[:-1].rstrip()
    # A message of the same run can be an intermediate one: only the text that the run's terminal
    # reply begins is taken for the final one.
    if not expected or not text.strip().startswith(expected):
        return None
    return text


def recover():
    tool = find_tool()
    waited = lookup(tool, "agent.wait", {"runId": request["runID"], "timeoutMs": 1000})
    receipt = waited.get("terminalReceipt")
    if isinstance(receipt, dict) and receipt.get("runId") != request["runID"]:
        raise Failure("another run")
    if isinstance(waited.get("runId"), str) and waited["runId"] != request["runID"]:
        raise Failure("another run")
    status = waited.get("status")
    stop_reason = waited.get("stopReason")
    terminal = is_number(waited.get("endedAt")) or (stop_reason is not None and stop_reason != "")
    if status == "pending" or (status == "timeout" and (not terminal or waited.get("pendingError") is True)):
        return "pending", None
    if status in ("error", "cancelled", "aborted", "timeout"):
        return "failed", None
    if status not in ("ok", "completed"):
        return "unavailable", None
    terminal_reply = waited.get("terminalReply")
    if not isinstance(terminal_reply, dict):
        terminal_reply = {}
    disposition = terminal_reply.get("disposition")
    if disposition == "silent":
        return "silent", None
    if disposition != "visible":
        return "incomplete", ""
    try:
        found = full_text(tool, terminal_reply)
    except Exception:
        found = None
    if found is not None and len(found) <= TEXT_LIMIT:
        return "completed", found
    if found is not None:
        return "incomplete", found
    shown = terminal_reply.get("text")
    return "incomplete", shown if isinstance(shown, str) else ""


def main():
    try:
        state, text = recover()
    except Exception:
        state, text = "unavailable", None
    reply = {"runID": request["runID"], "sessionKey": request["sessionKey"], "state": state}
    if text is not None:
        reply["text"] = text[:TEXT_LIMIT]
    sys.stdout.buffer.write((json.dumps(reply, ensure_ascii=False) + "\n").encode("utf-8"))
    sys.stdout.buffer.flush()


main()
