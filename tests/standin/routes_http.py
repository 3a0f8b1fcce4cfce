"""Endpoints for tests of the HTTP client itself.

/echo            any method; the request as JSON
/status/<code>   that status, body {"code": <code>}
/slow?seconds=S  headers at once, the body {"slept": S} after S seconds;
                 with &drip=D a space (leading JSON white space) every D seconds
/cut             Content-Length 1000, 100 bytes, then the connection is dropped;
                 ?bytes=N&sent=M choose both
/large?bytes=N   N bytes where byte i is i % 251, streamed
/nonjson         200 with a text that is not JSON
/json?...        the query fields as a JSON object (a repeated field as a list)
"""

import json
import time

PATTERN_MODULUS = 251
# A whole number of pattern periods, so consecutive blocks continue it.
_BLOCK = bytes(i % PATTERN_MODULUS for i in range(PATTERN_MODULUS * 256))
# Longest wait /slow accepts, so a forgotten request cannot hold a thread for long.
MAX_SLOW_SECONDS = 600.0


def pattern(offset, size):
    """Bytes [offset, offset + size) of the /large pattern."""
    start = offset % PATTERN_MODULUS
    out = bytearray()
    while len(out) < size:
        take = min(size - len(out), len(_BLOCK) - start)
        out += _BLOCK[start:start + take]
        start = 0
    return bytes(out)


def _number(exchange, name, default, kind=int):
    for key, value in exchange.query_params():
        if key == name:
            try:
                return kind(value)
            except ValueError:
                return None
    return default


def echo(exchange):
    body = exchange.body()
    exchange.send_json(200, {
        "method": exchange.method,
        "path": exchange.path,
        "query": exchange.query,
        "headers": exchange.headers,
        "body": body.decode("latin-1"),
        "body_length": len(body),
    })


def status(exchange):
    text = exchange.route_rest
    if not text.isdigit() or not 200 <= int(text) <= 599:
        exchange.send_json(400, {"error": "status must be 200 to 599"})
        return
    code = int(text)
    exchange.send_json(code, {"code": code})


def slow(exchange):
    seconds = _number(exchange, "seconds", 5.0, float)
    drip = _number(exchange, "drip", 0.0, float)
    if seconds is None or drip is None or not 0 <= seconds <= MAX_SLOW_SECONDS or drip < 0:
        exchange.send_json(400, {"error": "bad seconds or drip"})
        return
    exchange.body()
    tail = json.dumps({"slept": seconds}).encode("utf-8")
    # The small bias keeps 0.6 / 0.2 from flooring to 2.
    drips = int(seconds / drip + 1e-9) if drip > 0 else 0
    exchange.start(200, "application/json", drips + len(tail))
    stopping = exchange.service.stopping
    deadline = time.monotonic() + seconds
    for _ in range(drips):
        if stopping.wait(drip):
            return
        exchange.write(b" ")
    left = deadline - time.monotonic()
    if left > 0 and stopping.wait(left):
        return
    exchange.write(tail)


def cut(exchange):
    total = _number(exchange, "bytes", 1000)
    sent = _number(exchange, "sent", 100)
    if total is None or sent is None or not 0 <= sent < total:
        exchange.send_json(400, {"error": "need 0 <= sent < bytes"})
        return
    exchange.body()
    exchange.start(200, "application/octet-stream", total)
    exchange.write(pattern(0, sent))
    exchange.cut()


def large(exchange):
    size = _number(exchange, "bytes", 0)
    if size is None or size < 0:
        exchange.send_json(400, {"error": "bad bytes"})
        return
    exchange.body()
    exchange.start(200, "application/octet-stream", size)
    offset = 0
    while offset < size:
        take = min(size - offset, len(_BLOCK))
        # Offsets stay multiples of the block, which starts a period.
        exchange.write(_BLOCK[:take])
        offset += take


def nonjson(exchange):
    exchange.send_bytes(200, b"<html><body>this is not json</body></html>", "text/html")


def query_json(exchange):
    fields = {}
    for key, value in exchange.query_params():
        if key not in fields:
            fields[key] = value
        elif isinstance(fields[key], list):
            fields[key].append(value)
        else:
            fields[key] = [fields[key], value]
    exchange.send_json(200, fields)


def register(router, service):
    router.add("/echo", echo)
    router.add_prefix("/status/", status)
    router.add("/slow", slow)
    router.add("/cut", cut)
    router.add("/large", large)
    router.add("/nonjson", nonjson)
    router.add("/json", query_json)
