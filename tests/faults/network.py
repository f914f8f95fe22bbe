"""Every situation of the network that is tried: what the other side does, and what has to come of it.

Accepted is only a complete, final, empty answer that is no redirect, after the whole report was handed over. A byte of
such an answer's body is a refusal. Everything else has failed. Statuses are not looked at, but for 1xx, which are
skipped, and redirects (RFC 9110 section 15, RFC 9112 sections 4 to 8).
"""

import ssl

import names
from network_world import NAMED_HOST, Situation
from peers import (
    ASK_FOR_RENEGOTIATION, CLOSE, CONNECT, CUT, DEAD, DRAIN, HALF_CLOSE, HOLD, NEW_KEYS, NOTIFY, RENEGOTIATE, REQUEST,
    RESET, SOCKS, V, after_connect, after_handshake, after_head, after_request, damaged, damaged_record, drip,
    first_bytes, forever, handshake, part_of_record, proxy, read, script, sip, trickle, trickled, tunnel,
    tunnel_in_tls, wait, wire)
from situation import ACCEPTED, FAILED, Group, NOT_ACCEPTED, REFUSED, SENDING

# Answers

OK = "HTTP/1.1 200 OK\r\n"
EMPTY = OK + "Content-Length: 0\r\n\r\n"
NO = OK + "Content-Length: 2\r\n\r\nNO"
CHUNKED = OK + "Transfer-Encoding: chunked\r\n\r\n"
NO_IN_CHUNKS = CHUNKED + "2\r\nNO\r\n0\r\n\r\n"
# Ended by the end of the connection (RFC 9112 section 6.3, rule 8).
UNTIL_CLOSED = OK + "\r\n"
GZIP_HEAD = "\x1f\x8b\x08\0\0\0\0\0\0\x03"
GARBAGE = b"\x00\xff\x80\x16garbage\r\n\r\n" * 8
SSH = "SSH-2.0-server\r\n"
PLAIN_REFUSAL = "HTTP/1.1 400 Bad Request\r\nContent-Length: 2\r\n\r\nNO"
FATAL_ALERT = b"\x15\x03\x03\x00\x02\x02\x28"


def answer(status, *headers, body=""):
    lines = [f"HTTP/1.1 {status}", *headers, f"Content-Length: {len(body)}"]
    return "\r\n".join(lines) + "\r\n\r\n" + body


def ok(*headers, body=""):
    """Status 200 with just these header lines."""
    return "\r\n".join([OK.rstrip(), *headers]) + "\r\n\r\n" + body


def logged(text):
    """The text as the log has it, on one line."""
    return text.replace("\r", "\\r").replace("\n", "\\n")


def chunks(text):
    return CHUNKED + text


# Series


def each_status(statuses, *headers, body=""):
    return tuple((str(status), after_request(answer(f"{status} Status", *headers, body=body))) for status in statuses)


def cut_everywhere(text, end, first=0):
    """After each byte of the text but its last."""
    return tuple((f"after byte {count}", after_request(text[:count], end)) for count in range(first, len(text)))


def each_answer(*answers, end=CLOSE):
    return tuple((repr(told), after_request(told, end)) for told in answers)


# Bounds

# Longer than what fits into the queues between program and server.
BIG = 8 << 20
# Twenty times the clock: a minute in three seconds, and alerts that appear faster.
FASTER = {"clock": 20, "within": 40.0}
# Sixty seconds without a byte.
IDLE = {"clock": 20, "after": 57.0, "within": 85.0}
# Longer than the sixty seconds, because bytes move.
LONGER = {"clock": 20, "after": 61.0, "within": 250.0}
# The time at which a transfer that goes on is looked at.
GOING_ON = {"clock": 20, "within": 95.0}
# At once, or when a minute has shown that nothing more of the report is read.
IN_A_MINUTE = {"clock": 20, "within": 85.0}
LITTLE_MEMORY = 160

LIVE = after_request(EMPTY)
LIVE_V4 = {"127.0.0.1:443": LIVE}
BOTH = ("::1", "127.0.0.1")


# The C library's resolver waits by its own clock, which nothing makes faster.
HASTY_RESOLVER = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n"
PATIENT_RESOLVER = "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n"

LOOKUP = Group("network: name lookup", "network_world", (
    Situation("the name has an address", ACCEPTED, LIVE, names=names.addresses("127.0.0.1")),
    Situation("the name has an IPv6 address alone", ACCEPTED, LIVE, names=names.addresses("::1")),
    Situation("the name is an alias of another", ACCEPTED, LIVE, names=names.alias_of("other.test", "127.0.0.1")),
    Situation("there is no such name", FAILED, LIVE, names=names.says(names.NO_SUCH_NAME), posts=0),
    Situation("the name has no address", FAILED, LIVE, names=names.addresses(), posts=0),
    Situation("the name is an alias of itself", FAILED, LIVE, names=names.alias_of_itself, posts=0),
    Situation("the name service has failed", FAILED, LIVE, names=names.says(names.SERVER_FAILURE), posts=0),
    Situation("the name service refuses", FAILED, LIVE, names=names.says(names.REFUSED_TO_ANSWER), posts=0),
    Situation("nothing listens at the name service's address", FAILED, LIVE, resolver="nameserver 127.0.0.9\n",
              posts=0),
    Situation("no network leads to the name service", FAILED, LIVE, resolver="nameserver 192.0.2.53\n", posts=0),
    Situation("the name service answers after four seconds", ACCEPTED, LIVE, clock=20, after=4.0, within=25.0,
              names=names.late(4, "127.0.0.1")),
    Situation("the name service never answers, and the resolver gives up", FAILED, LIVE, names=names.silent, posts=0,
              resolver=HASTY_RESOLVER, after=0.9),
    Situation("the name service never answers, and the resolver is patient", FAILED, LIVE, names=names.silent, posts=0,
              resolver=PATIENT_RESOLVER, clock=20, after=27.0, within=45.0),
    Situation("Cancel while the name service is silent", SENDING, LIVE, names=names.silent, posts=0, within=1.0),
    Situation("the name service is silent about IPv6 alone", ACCEPTED, LIVE, names=names.lame_for_ipv6("127.0.0.1"),
              resolver=HASTY_RESOLVER),
    Situation("the name service answers with garbage", FAILED, LIVE, names=names.garbage, posts=0,
              resolver=HASTY_RESOLVER),
    Situation("the name service's answer is cut", FAILED, LIVE, names=names.cut, posts=0, resolver=HASTY_RESOLVER),
    Situation("the name service's answer has another question's number", FAILED, LIVE, posts=0,
              names=names.forged("127.0.0.1"), resolver=HASTY_RESOLVER),
    Situation("the name service's answer is too long, and it does not listen for longer ones", FAILED, LIVE,
              names=names.truncated, posts=0, resolver=HASTY_RESOLVER),
))

ADDRESSES = Group("network: addresses", "network_world", (
    Situation("nothing listens", FAILED, None, posts=0),
    Situation("nothing listens at any of eight addresses", FAILED, None, posts=0,
              addresses=tuple(f"127.0.0.{last}" for last in range(2, 10))),
    Situation("no network leads to the address", FAILED, None, posts=0, addresses=("192.0.2.1",)),
    Situation("the address is the network's broadcast", FAILED, None, posts=0, addresses=("255.255.255.255",)),
    Situation("IPv6 refuses, IPv4 lives", ACCEPTED, None, at=LIVE_V4, addresses=BOTH, connections=1),
    Situation("no network leads to IPv6, IPv4 lives", ACCEPTED, None, at=LIVE_V4, addresses=("2001:db8::1",
              "127.0.0.1"),
              connections=1),
    Situation("IPv6 is dead, IPv4 lives", ACCEPTED, None, at={"[::1]:443": DEAD, **LIVE_V4}, addresses=BOTH,
              clock=20, within=45.0),
    Situation("IPv6 closes after TCP's connect, IPv4 lives", ACCEPTED, None,
              at={"[::1]:443": after_connect(CUT), **LIVE_V4}, addresses=BOTH),
    Situation("IPv6 resets after TCP's connect, IPv4 lives", ACCEPTED, None,
              at={"[::1]:443": after_connect(RESET), **LIVE_V4}, addresses=BOTH),
    Situation("seven addresses refuse, the eighth lives", ACCEPTED, None, at={"127.0.0.9:443": LIVE}, connections=1,
              addresses=tuple(f"127.0.0.{last}" for last in range(2, 10))),
    Situation("the address is dead", FAILED, None, at={"127.0.0.1:443": DEAD}, addresses=("127.0.0.1",), posts=0,
              clock=20, after=27.0, within=45.0),
    Situation("IPv6 and IPv4 are dead", FAILED, None, at={"[::1]:443": DEAD, "127.0.0.1:443": DEAD}, addresses=BOTH,
              posts=0, clock=20, after=27.0, within=85.0),
    Situation("two addresses are dead, the third lives", ACCEPTED, None, clock=20, within=85.0,
              at={"127.0.0.2:443": DEAD, "127.0.0.3:443": DEAD, "127.0.0.4:443": LIVE},
              addresses=("127.0.0.2", "127.0.0.3", "127.0.0.4")),
    Situation("both addresses close after TCP's connect", FAILED, None, posts=0, addresses=BOTH,
              at={"[::1]:443": after_connect(CUT), "127.0.0.1:443": after_connect(CUT)}),
    Situation("IPv6 hangs up after the request, IPv4 lives: no second attempt", FAILED, None, addresses=BOTH,
              at={"[::1]:443": after_request(CUT), **LIVE_V4}, connections=1, posts=1),
    Situation("IPv6 hangs up amid the request, IPv4 lives: no second attempt", FAILED, None, addresses=BOTH, report=BIG,
              at={"[::1]:443": after_head(RESET), **LIVE_V4}, connections=1, posts=0),
    Situation("Cancel while the address is dead", SENDING, None, at={"127.0.0.1:443": DEAD}, addresses=("127.0.0.1",),
              posts=0, within=1.0),
))

CERTIFICATES = Group("network: certificates", "network_world", (
    Situation("an authority that nobody trusts", FAILED, after_request(EMPTY, identity="stranger"), posts=0),
    Situation("no longer valid", FAILED, after_request(EMPTY, identity="expired"), posts=0),
    Situation("not yet valid", FAILED, after_request(EMPTY, identity="notyet"), posts=0),
    Situation("of another host", FAILED, after_request(EMPTY, identity="otherhost"), posts=0),
    Situation("signed by itself", FAILED, after_request(EMPTY, identity="selfsigned"), posts=0),
    Situation("a client's, not a server's", FAILED, after_request(EMPTY, identity="client"), posts=0),
    Situation("the server would like one of the client", ACCEPTED,
              after_request(EMPTY, client_certificate=ssl.CERT_OPTIONAL)),
    Situation("the server demands one of the client", FAILED,
              after_request(EMPTY, client_certificate=ssl.CERT_REQUIRED), posts=0),
    Situation("the server demands one of the client, in TLS 1.2", FAILED, posts=0, serve=after_request(
        EMPTY, client_certificate=ssl.CERT_REQUIRED, versions=(V.TLSv1_2, V.TLSv1_2))),
))

OLD = {"ciphers": "ALL:@SECLEVEL=0"}
HANDSHAKE = Group("network: handshake", "network_world", (
    Situation("TLS 1.3 alone", ACCEPTED, after_request(EMPTY, versions=(V.TLSv1_3, V.TLSv1_3))),
    Situation("TLS 1.2 alone", ACCEPTED, after_request(EMPTY, versions=(V.TLSv1_2, V.TLSv1_2))),
    Situation("TLS 1.1 alone", FAILED, after_request(EMPTY, versions=(V.TLSv1_1, V.TLSv1_1), **OLD), posts=0),
    Situation("TLS 1.0 alone", FAILED, after_request(EMPTY, versions=(V.TLSv1, V.TLSv1), **OLD), posts=0),
    Situation("ciphers without a certificate alone", FAILED, posts=0, serve=after_request(
        EMPTY, versions=(V.TLSv1_2, V.TLSv1_2), ciphers="aNULL:@SECLEVEL=0")),
    Situation("ciphers without encryption alone", FAILED, posts=0, serve=after_request(
        EMPTY, versions=(V.TLSv1_2, V.TLSv1_2), ciphers="eNULL:@SECLEVEL=0")),
    Situation("the server offers HTTP/2 alone", ACCEPTED, after_request(EMPTY, alpn=("h2",))),
    Situation("the server offers HTTP/2 and HTTP/1.1", ACCEPTED, after_request(EMPTY, alpn=("h2", "http/1.1"))),
    Situation("hang-up after TCP's connect", FAILED, after_connect(CUT)),
    Situation("reset after TCP's connect", FAILED, after_connect(RESET)),
    Situation("hang-up after the client's first message", FAILED, after_connect(handshake(flight=first_bytes(0)), CUT)),
    Situation("reset after the client's first message", FAILED, after_connect(handshake(flight=first_bytes(0)), RESET)),
    Situation("hang-up inside the server's first message", FAILED, each=tuple(
        (f"after byte {count}", after_connect(handshake(flight=first_bytes(count)), CUT))
        for count in (1, 5, 6, 40, 100, 130, 200, 400, 600)), **FASTER),
    Situation("reset inside the server's first message", FAILED, each=tuple(
        (f"after byte {count}", after_connect(handshake(flight=first_bytes(count)), RESET))
        for count in (1, 5, 6, 40, 100, 130, 200, 400, 600)), **FASTER),
    Situation("a byte of the server's first message is another", FAILED, each=tuple(
        (f"byte {place}", after_request(EMPTY, flight=damaged(place)))
        for place in (0, 3, 5, 9, 43, 80, 130, 200, 400, 600)), posts=0, **FASTER),
    Situation("the server speaks first, in plain text", FAILED, after_connect(wire(PLAIN_REFUSAL))),
    Situation("the server answers in plain text", FAILED, after_connect(handshake(flight=first_bytes(0)), wire(EMPTY))),
    Situation("the server speaks another protocol", FAILED, after_connect(wire(SSH), HOLD)),
    Situation("the server sends garbage", FAILED, after_connect(wire(GARBAGE), HOLD)),
    Situation("the server sends garbage without end", FAILED, after_connect(forever(GARBAGE)), memory=LITTLE_MEMORY),
    Situation("a fatal alert", FAILED, after_connect(handshake(flight=first_bytes(0)), wire(FATAL_ALERT))),
    Situation("hang-up after the handshake", FAILED, after_handshake(CUT), posts=(0, 1)),
    Situation("close_notify after the handshake", FAILED, after_handshake(CLOSE), posts=(0, 1)),
    Situation("close_notify after the handshake, TCP left open", FAILED, after_handshake(NOTIFY, HOLD)),
    Situation("reset after the handshake", FAILED, after_handshake(RESET)),
    Situation("plain text after the handshake", FAILED, after_handshake(wire(EMPTY), DRAIN), posts=(0, 1)),
    Situation("new keys before the answer", ACCEPTED, after_request(NEW_KEYS, EMPTY, versions=(V.TLSv1_3, V.TLSv1_3))),
    Situation("new keys amid a big report", ACCEPTED, report=BIG,
              serve=after_head(NEW_KEYS, REQUEST, EMPTY, versions=(V.TLSv1_3, V.TLSv1_3))),
    Situation("new keys amid a refusal", REFUSED, after_request(
        OK + "Content-Length: 2\r\n\r\n", NEW_KEYS, "NO", versions=(V.TLSv1_3, V.TLSv1_3))),
    Situation("a new handshake before the answer", ACCEPTED,
              after_request(RENEGOTIATE, EMPTY, versions=(V.TLSv1_2, V.TLSv1_2))),
    Situation("a new handshake amid a big report, never gone on with", FAILED, report=BIG, posts=0, clock=20,
              after=58.0, within=85.0, serve=after_head(ASK_FOR_RENEGOTIATION, HOLD, versions=(V.TLSv1_2, V.TLSv1_2))),
))

REQUESTS = Group("network: request", "network_world", (
    Situation("a big report is read and accepted", ACCEPTED, after_request(EMPTY), report=BIG),
    Situation("a big report is read and refused", REFUSED, after_request(NO), report=BIG),
    Situation("the connection is cut amid the report", FAILED, after_head(CUT), report=BIG, posts=(0, 1)),
    Situation("reset after the head", FAILED, after_head(RESET), report=BIG),
    Situation("reset after a mebibyte", FAILED, after_handshake(read(1 << 20), RESET), report=BIG),
    Situation("close_notify amid the report, nothing more is read", FAILED, after_head(NOTIFY, HALF_CLOSE, HOLD),
              report=BIG),
    Situation("garbage amid the report", FAILED, after_head(GARBAGE, HOLD), report=BIG),
    Situation("garbage below TLS amid the report", FAILED, after_head(wire(GARBAGE), HOLD), report=BIG),
    Situation("hang-up after the request, without close_notify", FAILED, after_request(CUT)),
    Situation("hang-up after the request, with close_notify", FAILED, after_request(CLOSE)),
    Situation("close_notify after the request, TCP left open", FAILED, after_request(NOTIFY, HOLD)),
    Situation("the server's direction ends after the request", FAILED, after_request(HALF_CLOSE, HOLD)),
    Situation("reset after the request", FAILED, after_request(RESET)),
    Situation("garbage after the request", FAILED, after_request(GARBAGE)),
    Situation("garbage below TLS after the request", FAILED, after_request(wire(GARBAGE), HOLD)),
    Situation("garbage without end after the request", FAILED, after_request(forever("garbage " * 8)),
              memory=LITTLE_MEMORY),
    Situation("a TLS record that is cut", FAILED, after_request(part_of_record(EMPTY, 20), CUT)),
    Situation("a TLS record that was changed on its way", FAILED, after_request(damaged_record(EMPTY), HOLD)),
    Situation("an empty answer in one record, damaged data in the next", ACCEPTED,
              after_request(EMPTY, damaged_record("NO"))),
))

STATUS_LINE = Group("network: status line", "network_world", (
    Situation("HTTP/1.1, a status, a reason", ACCEPTED, after_request(EMPTY)),
    Situation("HTTP/1.0", ACCEPTED, after_request("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")),
    Situation("HTTP/1.0, a refusal that ends with the connection", REFUSED, after_request("HTTP/1.0 200 OK\r\n\r\nNO")),
    Situation("a status without a reason", ACCEPTED, after_request("HTTP/1.1 200 \r\nContent-Length: 0\r\n\r\n")),
    Situation("a status without a reason or a blank", ACCEPTED,
              after_request("HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n")),
    Situation("a reason that is not ASCII", ACCEPTED,
              after_request("HTTP/1.1 200 \xc3\xa4\xff\r\nContent-Length: 0\r\n\r\n")),
    Situation("a reason of 60 KiB", ACCEPTED,
              after_request("HTTP/1.1 200 " + "x" * 61440 + "\r\nContent-Length: 0\r\n\r\n")),
    Situation("HTTP/0.9: nothing but a body", FAILED, after_request("NO")),
    Situation("HTTP/0.9: a page", FAILED, after_request("<html><body>accepted</body></html>\r\n" * 20)),
    Situation("HTTP/2's first frame", FAILED, after_request(b"\0\0\x06\x04\0\0\0\0\0\0\x03\0\0\0\x64", HOLD),
              **{"clock": 20, "within": 85.0}),
    Situation("HTTP/2's first frame, and a hang-up", FAILED,
              after_request(b"\0\0\x06\x04\0\0\0\0\0\0\x03\0\0\0\x64")),
    Situation("the status line alone, cut", FAILED, after_request(OK, CUT)),
    Situation("the status line alone, closed in good order", FAILED, after_request(OK, CLOSE)),
    Situation("the status line alone, reset", FAILED, after_request(OK, wait(0.2), RESET)),
    Situation("a status of two, four or no digits", FAILED, each=each_answer(*(
        f"HTTP/1.1 {status} OK\r\nContent-Length: 0\r\n\r\n" for status in ("20", "2000", "abc", "2x0", "-200", ""))),
        **FASTER),
    Situation("another protocol's status line", FAILED, each=each_answer(*(
        f"{version} 200 OK\r\nContent-Length: 0\r\n\r\n" for version in (
            "ICY", "RTSP/1.0", "SIP/2.0", "HTTPS/1.1", "HTTP1.1", "HTTP /1.1", "HTTP/", "HTTP/x.y", "FTP"))), **FASTER),
    Situation("a version in lower case", FAILED, after_request("http/1.1 200 ok\r\nContent-Length: 0\r\n\r\n")),
    Situation("a version that is not spoken here", NOT_ACCEPTED, each=each_answer(*(
        f"HTTP/{version} 200 OK\r\nContent-Length: 0\r\n\r\n" for version in ("0.9", "2.0", "2", "3", "9.9", "11.1"))),
        **FASTER),
    Situation("a blank before the status line", FAILED, after_request(" " + EMPTY)),
    Situation("a NUL in the status line", FAILED, after_request("HTTP/1.1 200 O\0K\r\nContent-Length: 0\r\n\r\n")),
    Situation("a status line without end", FAILED, after_request("HTTP/1.1 200 ", forever("x")), memory=LITTLE_MEMORY),
))

HEADERS = Group("network: header lines", "network_world", (
    Situation("names in lower and upper case", ACCEPTED, after_request("HTTP/1.1 200 OK\r\ncOnTeNt-LENGTH: 0\r\n\r\n")),
    Situation("a refusal whose names are in lower case", REFUSED,
              after_request("HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nNO")),
    Situation("lines that end with LF alone, empty", ACCEPTED, after_request("HTTP/1.1 200 OK\nContent-Length: 0\n\n")),
    Situation("lines that end with LF alone, a refusal", REFUSED,
              after_request("HTTP/1.1 200 OK\nContent-Length: 2\n\nNO")),
    Situation("a folded line", ACCEPTED, after_request(ok("X-Folded: one", "\ttwo", "Content-Length: 0"))),
    Situation("a folded line, then a refusal", REFUSED,
              after_request(ok("X-Folded: one", " Content-Length: 0", "Content-Length: 2", body="NO"))),
    Situation("a NUL in a line", FAILED, after_request(ok("X-Nul: a\0b", "Content-Length: 0"))),
    Situation("bytes that are not ASCII in a line", ACCEPTED, after_request(ok("X-High: \xff\xfe",
              "Content-Length: 0"))),
    Situation("a line without a colon", NOT_ACCEPTED, after_request(ok("no colon here", "Content-Length: 2",
              body="NO"))),
    Situation("a line without a name", NOT_ACCEPTED, after_request(ok(": nameless", "Content-Length: 2", body="NO"))),
    Situation("a blank before the colon of the length, then a body", NOT_ACCEPTED,
              after_request(ok("Content-Length : 0", body="NO"))),
    Situation("a space before the colon of the transfer coding, empty, cut", FAILED, each=each_answer(*(
        ok(f"Transfer-Encoding{space}: {coding}") for space in " \t" for coding in ("chunked", "gzip, chunked")),
        end=CUT), **FASTER),
    Situation("101 lines, empty", ACCEPTED,
              after_request(ok(*(f"X-Line-{n}: {n}" for n in range(101)), "Content-Length: 0"))),
    Situation("101 lines, then a refusal", REFUSED,
              after_request(ok(*(f"X-Line-{n}: {n}" for n in range(101)), "Content-Length: 2", body="NO"))),
    Situation("101 lines, empty, and the connection stays", ACCEPTED,
              after_request(ok(*(f"X-Line-{n}: {n}" for n in range(101)), "Content-Length: 0"), HOLD)),
    Situation("101 lines, then a refusal in chunks", REFUSED, after_request(ok(
        *(f"X-Line-{n}: {n}" for n in range(101)), "Transfer-Encoding: chunked", body="2\r\nNO\r\n0\r\n\r\n"), HOLD)),
    Situation("5000 short lines, empty", ACCEPTED,
              after_request(ok(*("A: b" for n in range(5000)), "Content-Length: 0"))),
    Situation("5000 short lines, then a refusal", REFUSED,
              after_request(ok(*("A: b" for n in range(5000)), "Content-Length: 2", body="NO"))),
    Situation("a line of 64 KiB, empty", ACCEPTED, after_request(ok("X-Long: " + "x" * 65536, "Content-Length: 0"))),
    Situation("a line of 64 KiB, then a refusal", REFUSED,
              after_request(ok("X-Long: " + "x" * 65536, "Content-Length: 2", body="NO"))),
    Situation("a line of 4 MiB", FAILED, after_request(ok("X-Long: " + "x" * (4 << 20), "Content-Length: 0")),
              memory=LITTLE_MEMORY),
    Situation("lines without end", FAILED, after_request(OK, forever("X-Filler: nothing but noise\r\n")),
              memory=LITTLE_MEMORY),
    Situation("one line without end", FAILED, after_request(OK + "X-Long: ", forever("x")), memory=LITTLE_MEMORY),
    Situation("a content coding that was not asked for, empty", ACCEPTED,
              after_request(ok("Content-Encoding: gzip", "Content-Length: 0"))),
    Situation("a content coding that was not asked for, a body", REFUSED,
              after_request(ok("Content-Encoding: gzip", "Content-Length: 2", body="NO"))),
    Situation("an upgrade that was not asked for", ACCEPTED,
              after_request(ok("Upgrade: h2c", "Connection: Upgrade", "Content-Length: 0"))),
    Situation("Alt-Svc, Strict-Transport-Security, Set-Cookie and Refresh", ACCEPTED, connections=1,
              serve=after_request(ok('Alt-Svc: h2="other.test:443"', "Strict-Transport-Security: max-age=1",
                                     "Set-Cookie: a=b", "Refresh: 0; url=https://localhost/", "Content-Length: 0"))),
    Situation("Retry-After with an empty 503", ACCEPTED, connections=1,
              serve=after_request(answer("503 Later", "Retry-After: 1"))),
    Situation("the head is cut at each byte, without close_notify", FAILED, each=cut_everywhere(EMPTY, CUT), **FASTER),
    Situation("the head is cut at each byte, in good order", FAILED, each=cut_everywhere(EMPTY, CLOSE), **FASTER),
))

LENGTHS = Group("network: lengths", "network_world", (
    Situation("length 0", ACCEPTED, after_request(EMPTY)),
    Situation("length 0, cut without close_notify", ACCEPTED, after_request(EMPTY, CUT)),
    Situation("length 0, the connection stays", ACCEPTED, after_request(EMPTY, HOLD)),
    Situation("length 2 and two bytes", REFUSED, after_request(NO)),
    Situation("length 2 and two bytes, the connection stays", REFUSED, after_request(NO, HOLD)),
    Situation("length 100 and nothing", FAILED, after_request(ok("Content-Length: 100"))),
    Situation("length 100 and nothing, cut", FAILED, after_request(ok("Content-Length: 100"), CUT)),
    Situation("length 100 and two bytes", REFUSED, after_request(ok("Content-Length: 100", body="NO"))),
    Situation("length 0 with more after it", ACCEPTED, after_request(EMPTY + "NO")),
    Situation("length 0, then a second answer that refuses", ACCEPTED, after_request(EMPTY + answer("500 No",
              body="NO"))),
    Situation("a refusal, then a second answer that accepts", REFUSED, after_request(NO + EMPTY)),
    Situation("leading zeros: 0000", ACCEPTED, after_request(ok("Content-Length: 0000"))),
    Situation("leading zeros: 0002", REFUSED, after_request(ok("Content-Length: 0002", body="NO"))),
    Situation("blanks around it", ACCEPTED, after_request(ok("Content-Length: \t 0 \t"))),
    Situation("length 0 twice", ACCEPTED, after_request(ok("Content-Length: 0", "Content-Length: 0"))),
    Situation("a list of equal lengths: 2, 2", REFUSED, after_request(ok("Content-Length: 2, 2", body="NO"))),
    Situation("a list of different lengths: 0, 2", NOT_ACCEPTED, after_request(ok("Content-Length: 0, 2", body="NO"))),
    Situation("lengths 0 and 2", NOT_ACCEPTED,
              after_request(ok("Content-Length: 0", "Content-Length: 2", body="NO"))),
    Situation("lengths 2 and 0", NOT_ACCEPTED,
              after_request(ok("Content-Length: 2", "Content-Length: 0", body="NO"))),
    Situation("no digits", NOT_ACCEPTED, each=each_answer(*(
        ok(f"Content-Length: {length}") for length in ("", "zero", "none", "0x0", "-0", "0.0", "0 0", "0;0", "+0"))),
        **FASTER),
    Situation("no digits, and a body", NOT_ACCEPTED, each=each_answer(*(
        ok(f"Content-Length: {length}", body="NO")
        for length in ("", "two", "0x2", "0x0", "-1", "-0", "0.5", "0 2", "0;2", "+2", "+0"))), **FASTER),
    Situation("more than 64 bits", NOT_ACCEPTED, each=each_answer(*(
        ok(f"Content-Length: {length}") for length in (1 << 63, 1 << 64, (1 << 64) + 1, 10 ** 30))), **FASTER),
    Situation("more than 64 bits, and a body", NOT_ACCEPTED, each=each_answer(*(
        ok(f"Content-Length: {length}", body="NO") for length in (1 << 63, 1 << 64, (1 << 64) + 1, 10 ** 30))),
            **FASTER),
    Situation("the largest of 63 bits, and nothing", FAILED, after_request(ok(f"Content-Length: {(1 << 63) - 1}"))),
))

CHUNKS_AS_BYTES = ("NO", logged("2\r\nNO\r\n0\r\n\r\n"))
CHUNKS = Group("network: chunks", "network_world", (
    Situation("no chunk but the last", ACCEPTED, after_request(chunks("0\r\n\r\n"))),
    Situation("the last chunk's size in many zeros", ACCEPTED, after_request(chunks("00000000\r\n\r\n"))),
    Situation("an extension", ACCEPTED, after_request(chunks('0;name="value"\r\n\r\n'))),
    Situation("trailers", ACCEPTED, after_request(chunks("0\r\nX-One: 1\r\nX-Two: 2\r\n\r\n"))),
    Situation("trailers that speak of a length", ACCEPTED, after_request(chunks("0\r\nContent-Length: 2\r\n\r\n"))),
    Situation("two bytes", REFUSED, after_request(NO_IN_CHUNKS)),
    Situation("two bytes, each its own chunk", REFUSED, after_request(chunks("1\r\nN\r\n1\r\nO\r\n0\r\n\r\n"))),
    Situation("a size in capitals with an extension", REFUSED, returned="NO" * 5,
              serve=after_request(chunks("00A ;x=1\r\n" + "NO" * 5 + "\r\n0\r\n\r\n"))),
    Situation("length 0 and a chunked body", REFUSED,
              after_request(ok("Content-Length: 0", "Transfer-Encoding: chunked", body="2\r\nNO\r\n0\r\n\r\n"))),
    Situation("a chunked body and length 0", REFUSED,
              after_request(ok("Transfer-Encoding: chunked", "Content-Length: 0", body="2\r\nNO\r\n0\r\n\r\n"))),
    Situation("length 5 and a chunked body without a byte", ACCEPTED,
              after_request(ok("Content-Length: 5", "Transfer-Encoding: chunked", body="0\r\n\r\n"))),
    Situation("Chunked in capitals", REFUSED,
              after_request(ok("Transfer-Encoding: CHUNKED", body="2\r\nNO\r\n0\r\n\r\n"))),
    Situation("one byte after the other and the rest never", REFUSED, after_request(chunks("2\r\nN"), HOLD)),
    Situation("two bytes, then a cut", REFUSED, after_request(chunks("2\r\nNO"), CUT)),
    Situation("more bytes than the size says", REFUSED, after_request(chunks("2\r\nNOT SO\r\n0\r\n\r\n"))),
    Situation("a head without a chunk, closed", FAILED, after_request(CHUNKED)),
    Situation("cut at each byte of the last chunk but its last, without close_notify", FAILED,
              each=cut_everywhere(chunks("0\r\n\r"), CUT, len(CHUNKED)), **FASTER),
    Situation("cut at each byte of the last chunk but its last, in good order", FAILED,
              each=cut_everywhere(chunks("0\r\n\r"), CLOSE, len(CHUNKED)), **FASTER),
    Situation("cut at each byte of a trailer but its last", FAILED,
              each=cut_everywhere(chunks("0\r\nX: 1\r\n\r"), CUT, len(CHUNKED) + 3), **FASTER),
    Situation("cut before the very last LF", FAILED, each=(
        ("without close_notify", after_request(chunks("0\r\n\r"), CUT)),
        ("in good order", after_request(chunks("0\r\n\r"), CLOSE)))),
    Situation("a size that is no number", FAILED, each=each_answer(*(
        chunks(f"{size}\r\nNO\r\n0\r\n\r\n") for size in ("", "zz", "-2", "+2", " 2", "0x2", "\0", ";x", "NO"))),
            **FASTER),
    Situation("a size that only begins as a zero", FAILED, each=each_answer(*(
        chunks(f"{size}\r\n{more}\r\n") for size, more in (
            ("0x2", ""), ("0x2", "N:\r\n"), ("0NO", ""), ("0 2", "N:\r\n"), ("0.5", ""), ("0 rows: error", ""),
            ("0z", ""), ("0\rNO", ""), ("0" * 16 + " rows", "")))),
        **FASTER),
    Situation("an extension of the last chunk", ACCEPTED, each=each_answer(
        chunks("0;last=yes\r\n\r\n"), chunks("0 ;last=yes\r\n\r\n"), chunks("000\r\n\r\n"), chunks("0\n\r\n")),
        **FASTER),
    Situation("a size that is no number, a blank line, a close", FAILED, after_request(chunks("zz\r\n\r\n"))),
    Situation("a size of more than 64 bits", FAILED, each=each_answer(*(
        chunks(f"{size}\r\nNO\r\n0\r\n\r\n")
        for size in ("8000000000000000", "1" + "0" * 16, "F" * 40, "0" * 40 + "2"))),
        **FASTER),
    Situation("a size without end", FAILED, after_request(CHUNKED, forever("0")), memory=LITTLE_MEMORY),
    Situation("trailers without end", FAILED, after_request(chunks("0\r\nX: "), forever("x")), memory=LITTLE_MEMORY),
    Situation("a transfer coding nobody knows", NOT_ACCEPTED,
              after_request(ok("Transfer-Encoding: rot13, chunked", body="2\r\nAB\r\n0\r\n\r\n")), returned="AB"),
    Situation("codings that nobody has asked for, of which no byte comes through", FAILED, each=each_answer(
        *(ok(f"Transfer-Encoding: {coding}, chunked", body=f"{len(body):x}\r\n{body}\r\n0\r\n\r\n")
          for coding, body in (("deflate", "N"), ("deflate", "\x78\x9c"), ("gzip", "\x1f\x8b"), ("gzip", GZIP_HEAD),
                               ("br", "N"), ("zstd", "N"), ("gzip", ""))),
        ok("Transfer-Encoding: gzip", body="\x1f\x8b")), **FASTER),
    Situation("chunked twice", NOT_ACCEPTED, returned=CHUNKS_AS_BYTES, serve=after_request(
        ok("Transfer-Encoding: chunked, chunked", body="b\r\n2\r\nNO\r\n0\r\n\r\n\r\n0\r\n\r\n"))),
    Situation("an HTTP/1.0 answer in chunks", NOT_ACCEPTED, returned=CHUNKS_AS_BYTES, serve=after_request(
        "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nNO\r\n0\r\n\r\n")),
    Situation("an HTTP/1.0 answer in chunks, empty", FAILED, each=each_answer(*(
        f"HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n{more}" for more in ("", "NO"))), **FASTER),
))

ENDS = Group("network: end of the answer", "network_world", (
    Situation("no length, ended by close_notify", ACCEPTED, after_request(UNTIL_CLOSED, CLOSE)),
    Situation("no length, ended by close_notify, TCP left open", ACCEPTED, after_request(UNTIL_CLOSED, NOTIFY, HOLD)),
    Situation("no length, cut without close_notify", FAILED, after_request(UNTIL_CLOSED, CUT)),
    Situation("no length, cut without close_notify, in TLS 1.2", FAILED,
              after_request(UNTIL_CLOSED, CUT, versions=(V.TLSv1_2, V.TLSv1_2))),
    Situation("no length, reset", FAILED, after_request(UNTIL_CLOSED, wait(0.2), RESET)),
    Situation("no length, two bytes, ended by close_notify", REFUSED, after_request(UNTIL_CLOSED + "NO", CLOSE)),
    Situation("no length, two bytes, cut", REFUSED, after_request(UNTIL_CLOSED + "NO", CUT)),
    Situation("no length, two bytes, never ended", REFUSED, after_request(UNTIL_CLOSED + "NO", HOLD)),
    Situation("no length, two bytes, reset", REFUSED, after_request(UNTIL_CLOSED + "NO", wait(0.2), RESET)),
    Situation("Connection: keep-alive without a length, ended by close_notify", ACCEPTED,
              after_request(ok("Connection: keep-alive"), CLOSE)),
    Situation("Transfer-Encoding: identity, ended by close_notify", ACCEPTED,
              after_request(ok("Transfer-Encoding: identity"), CLOSE)),
    Situation("a refusal of a gibibyte", REFUSED, returned="NO" * 65536, memory=LITTLE_MEMORY,
              serve=after_request(ok(f"Content-Length: {1 << 30}"), forever("NO"))),
    Situation("a refusal without end", REFUSED, returned="NO" * 65536, memory=LITTLE_MEMORY,
              serve=after_request(UNTIL_CLOSED, forever("NO"))),
    Situation("a head and, half a second later, two bytes", REFUSED,
              after_request(ok("Content-Length: 2"), wait(0.5), "NO")),
))

STATUSES = Group("network: statuses", "network_world", (
    Situation("2xx, empty", ACCEPTED, each=each_status((200, 201, 202, 203, 206, 226, 299))),
    Situation("2xx with a body", REFUSED, each=each_status((200, 201, 202, 203, 206, 226, 299), body="NO"), **FASTER),
    Situation("3xx that do not redirect, empty", ACCEPTED, each=each_status((300, 305, 306, 399))),
    Situation("3xx that do not redirect, with a body", REFUSED, each=each_status((300, 305, 306, 399), body="NO"),
              **FASTER),
    Situation("4xx, empty", ACCEPTED, each=each_status((400, 403, 404, 408, 409, 411, 413, 417, 421, 425, 426, 429))),
    Situation("4xx with a body", REFUSED, **FASTER, each=each_status(
        (400, 403, 404, 405, 406, 408, 409, 410, 411, 412, 413, 414, 415, 416, 417, 418, 421, 422, 423, 424, 425, 426,
         428, 429, 431, 451, 499), body="NO")),
    Situation("5xx, empty", ACCEPTED, each=each_status((500, 501, 502, 503, 504, 505, 511))),
    Situation("5xx with a body", REFUSED, each=each_status(range(500, 512), body="NO"), **FASTER),
    Situation("6xx to 9xx with a body", REFUSED, each=each_status((600, 700, 999), body="NO"), **FASTER),
    Situation("204 without a length", ACCEPTED, after_request("HTTP/1.1 204 None\r\n\r\n", HOLD)),
    Situation("204 with a length and bytes, which are none of its", ACCEPTED, after_request(answer("204 None",
              body="NO"))),
    Situation("204 in chunks, which are none of its", ACCEPTED,
              after_request("HTTP/1.1 204 None\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nNO\r\n0\r\n\r\n")),
    Situation("204, its head cut", FAILED, after_request("HTTP/1.1 204 None\r\n", CUT)),
    Situation("205 with a body", REFUSED, after_request(answer("205 Reset", body="NO"))),
    Situation("304 without a length", ACCEPTED, after_request("HTTP/1.1 304 Same\r\n\r\n", HOLD)),
    Situation("304 with a length and no bytes", ACCEPTED,
              after_request("HTTP/1.1 304 Same\r\nContent-Length: 100\r\n\r\n", HOLD)),
    Situation("416 with a range", REFUSED, after_request(answer("416 Range", "Content-Range: bytes */5", body="NO"))),
    Situation("426 that asks for an upgrade, empty", ACCEPTED, connections=1,
              serve=after_request(answer("426 Upgrade", "Upgrade: h2c", "Connection: Upgrade"))),
))


def early(body, *steps):
    """The final answer after the head and the first bytes, for three statuses that must not differ."""
    return tuple((status, after_head(answer(status, body=body), *steps))
                 for status in ("200 OK", "413 Too Large", "500 Broken"))


EARLY = Group("network: answers before the report was read", "network_world", (
    Situation("empty, and the rest is read", FAILED, each=early("", wait(1.0), DRAIN), report=BIG, posts=(0, 1),
              **IN_A_MINUTE),
    Situation("empty, and the rest is read slowly", FAILED, each=early("", sip(256 << 10)), report=BIG, posts=(0, 1),
              **IN_A_MINUTE),
    Situation("empty, and nothing more is read", FAILED, each=early("", HOLD), report=BIG, posts=0, **IN_A_MINUTE),
    Situation("empty, and the server's direction is closed", FAILED, each=early("", NOTIFY, HALF_CLOSE, HOLD),
              report=BIG,
              posts=0, **IN_A_MINUTE),
    Situation("empty, and a reset", FAILED, each=early("", wait(0.5), RESET), report=BIG, posts=0),
    Situation("two bytes, and the rest is read", REFUSED, each=early("NO", wait(1.0), DRAIN), report=BIG),
    Situation("two bytes, and the rest is read slowly", REFUSED, each=early("NO", sip(256 << 10)), report=BIG),
    Situation("two bytes, and nothing more is read", REFUSED, each=early("NO", HOLD), report=BIG, posts=0),
    Situation("two bytes, and the server's direction is closed", REFUSED, report=BIG, posts=0,
              each=early("NO", NOTIFY, HALF_CLOSE, HOLD)),
    Situation("two bytes, and a reset", NOT_ACCEPTED, each=early("NO", wait(0.5), RESET), report=BIG, posts=0),
    Situation("empty, before a byte of the request was read", FAILED, report=BIG, posts=0, **IN_A_MINUTE,
              serve=after_handshake(EMPTY, HOLD)),
    # What it takes for received lies in the server's queue, and nothing tells that nobody will read it. When the answer
    # is there before the report was sent, it has failed.
    Situation("empty, before a byte of a small report was read", (ACCEPTED, FAILED), posts=0,
              serve=after_handshake(EMPTY, HOLD)),
    Situation("two bytes, before a byte of the request was read", REFUSED, report=BIG, posts=0,
              serve=after_handshake(NO, HOLD)),
    Situation("empty in chunks, and nothing more is read", FAILED, after_head(chunks("0\r\n\r\n"), HOLD), report=BIG,
              **IN_A_MINUTE),
    Situation("two bytes in chunks, and nothing more is read", REFUSED, after_head(NO_IN_CHUNKS, HOLD), report=BIG),
    Situation("204, and nothing more is read", FAILED, after_head("HTTP/1.1 204 None\r\n\r\n", HOLD), report=BIG,
              **IN_A_MINUTE),
    Situation("no length, closed, and nothing more is read", FAILED, report=BIG, **IN_A_MINUTE,
              serve=after_head(UNTIL_CLOSED, NOTIFY, HALF_CLOSE, HOLD)),
    Situation("the head early, the length's two bytes after the report", REFUSED, report=BIG,
              serve=after_head(ok("Content-Length: 2"), wait(0.3), REQUEST, "NO")),
    Situation("the head early, the last chunk after the report", ACCEPTED, report=BIG,
              serve=after_head(CHUNKED, wait(0.3), REQUEST, "0\r\n\r\n")),
    Situation("100 early, the answer after the report", ACCEPTED, report=BIG,
              serve=after_head("HTTP/1.1 100 Continue\r\n\r\n", wait(0.3), REQUEST, EMPTY)),
    Situation("417 early, and nothing more is read", FAILED, after_head(answer("417 Expectation"), HOLD), report=BIG,
              **IN_A_MINUTE),
    Situation("an early redirect", FAILED, report=BIG, connections=1,
              serve=after_head(answer("307 Elsewhere", "Location: /elsewhere"), HOLD)),
    Situation("an early challenge with a body", REFUSED, report=BIG, connections=1,
              serve=after_head(answer("401 Who", 'WWW-Authenticate: Basic realm="x"', body="NO"), HOLD)),
))


def informational(*then):
    """Each status of 1xx, then these steps."""
    return tuple((str(status), after_request(f"HTTP/1.1 {status} Wait\r\n\r\n", *then))
                 for status in (100, 102, 103, 104, 199))


CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n"
SWITCHING = "HTTP/1.1 101 Switching\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n\r\n"
AFTER_SWITCHING = (EMPTY, answer("302 Elsewhere", "Location: /"), "HTTP/1.1 2", "garbage")
INFORMATIONAL = Group("network: informational answers", "network_world", (
    Situation("1xx, then a refusal", REFUSED, each=informational(NO), **FASTER),
    Situation("1xx, then an acceptance", ACCEPTED, each=informational(EMPTY)),
    Situation("1xx, then a hang-up", FAILED, each=informational(CUT), **FASTER),
    Situation("1xx, then an end in good order", FAILED, each=informational(CLOSE), **FASTER),
    Situation("1xx, then a reset", FAILED, each=informational(wait(1.0), RESET), **FASTER),
    Situation("1xx, then half a status line", FAILED, each=informational("HTTP/1.1 2", CLOSE), **FASTER),
    Situation("1xx, then a redirect", FAILED, each=informational(answer("302 Elsewhere", "Location: /")), connections=1,
              **FASTER),
    Situation("1xx with a length, then a refusal", REFUSED, **FASTER, each=tuple(
        (str(status), after_request(f"HTTP/1.1 {status} Wait\r\nContent-Length: 0\r\n\r\n" + NO))
        for status in (100, 102, 103))),
    Situation("1xx with a length, then an empty answer without one, cut", FAILED, **FASTER, each=tuple(
        (str(status), after_request(f"HTTP/1.1 {status} Wait\r\nContent-Length: 0\r\n\r\n", UNTIL_CLOSED, CUT))
        for status in (100, 102, 103))),
    Situation("1xx with a length, then a refusal without one", REFUSED, **FASTER, each=tuple(
        (str(status), after_request(f"HTTP/1.1 {status} Wait\r\nContent-Length: 0\r\n\r\n", UNTIL_CLOSED + "NO", CLOSE))
        for status in (100, 102, 103))),
    Situation("100 with a length, then an acceptance", ACCEPTED,
              after_request("HTTP/1.1 100 Continue\r\nContent-Length: 5\r\n\r\n" + EMPTY)),
    Situation("an informational answer that is none, then an acceptance", FAILED, each=each_answer(*(
        begins + EMPTY for begins in ("HTTP/1.1 103%Early\r\n\r\n", "HTTP/1.1 100garbage here\r\n\r\n",
                                      "HTTP/1.1 103 Early\r\n\rX\r\n"))), **FASTER),
    Situation("103 with a length on two lines, then an acceptance", ACCEPTED,
              after_request("HTTP/1.1 103 Early\r\nContent-Length: 0103 a\r\n 20\r\n\r\n" + EMPTY)),
    Situation("100 with bytes", FAILED, after_request("HTTP/1.1 100 Continue\r\nContent-Length: 2\r\n\r\nNO")),
    Situation("100 before the request was read, then an acceptance", ACCEPTED,
              after_handshake(CONTINUE, REQUEST, EMPTY)),
    Situation("100 before the request was read, then a hang-up", FAILED, after_handshake(CONTINUE, REQUEST, CUT)),
    Situation("100 after the request, then nothing", FAILED, after_request(CONTINUE, HOLD), **IDLE),
    Situation("fifty times 103, then an acceptance", ACCEPTED,
              after_request("HTTP/1.1 103 Hints\r\nLink: </a>; rel=preload\r\n\r\n" * 50 + EMPTY)),
    Situation("fifty times 103, then a refusal", REFUSED,
              after_request("HTTP/1.1 103 Hints\r\nLink: </a>; rel=preload\r\n\r\n" * 50 + NO)),
    Situation("103 that redirects, then an acceptance", ACCEPTED, connections=1,
              serve=after_request("HTTP/1.1 103 Hints\r\nLocation: https://localhost/\r\n\r\n" + EMPTY)),
    # Nobody asked for another protocol. What follows may be taken for that one's bytes, but not for an acceptance.
    Situation("101, then a refusal", REFUSED, after_request(SWITCHING + NO), returned=("NO", logged(NO))),
    Situation("101, then a hang-up", FAILED, after_request(SWITCHING, CUT)),
    Situation("101, then an end in good order", FAILED, after_request(SWITCHING, CLOSE)),
    Situation("101, then an acceptance, a redirect, half a status line, garbage", NOT_ACCEPTED, **FASTER,
              returned=tuple(map(logged, AFTER_SWITCHING)),
              each=each_answer(*(SWITCHING + then for then in AFTER_SWITCHING))),
    Situation("100 without end", FAILED, after_request(forever(CONTINUE)), memory=LITTLE_MEMORY, within=5.0),
))

LOCATIONS = (
    "https://localhost/moved", "http://localhost/moved", "//localhost/moved", "/moved", "moved", "?moved", "#here",
    "https://localhost:8443/", "https://other.test/", "https://[::1]/", "ftp://localhost/", "file:///etc/passwd",
    "data:,NO", "javascript:alert(1)", "mailto:jo@example.org", "gopher://localhost/", "https://", "http://[/", "\xff",
    "  ")


def redirects(statuses, *headers, body="", locations=LOCATIONS[:1], then=CLOSE):
    return tuple((f"{status} to {location}", after_request(
        answer(f"{status} Elsewhere", f"Location: {location}", *headers, body=body), then))
        for status in statuses for location in locations)


REDIRECTING = (301, 302, 303, 307, 308)
AT_HTTP = {"127.0.0.1:80": after_connect(HOLD), "[::1]:80": after_connect(HOLD)}
REDIRECTS = Group("network: redirects", "network_world", (
    Situation("301, 302, 303, 307, 308 to another page of the endpoint, empty", FAILED, each=redirects(REDIRECTING),
              connections=1, **FASTER),
    Situation("301, 302, 303, 307, 308 to another page of the endpoint, with a body", FAILED, connections=1, **FASTER,
              each=redirects(REDIRECTING, body="NO")),
    Situation("301, 302, 303, 307, 308, and the connection stays", FAILED, connections=1, **FASTER,
              each=redirects(REDIRECTING, then=HOLD)),
    Situation("302 to every scheme and kind of place", FAILED, connections=1, at=AT_HTTP, **FASTER,
              each=redirects((302,), locations=LOCATIONS)),
    Situation("307 to every scheme and kind of place, with a body", FAILED, connections=1, at=AT_HTTP, **FASTER,
              each=redirects((307,), body="NO", locations=LOCATIONS)),
    Situation("a redirect to itself", FAILED, connections=1,
              serve=after_request(answer("308 Here", "Location: https://localhost/appdata/plovrin/reportcrash.php"))),
    Situation("a redirect with two places", FAILED, connections=1,
              serve=after_request(answer("301 Both", "Location: /one", "Location: /two"))),
    Situation("a redirect with its body in chunks", FAILED, connections=1, serve=after_request(
        "HTTP/1.1 302 Found\r\nLocation: /moved\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nNO\r\n0\r\n\r\n")),
    Situation("a redirect with a body without end", FAILED, connections=1, memory=LITTLE_MEMORY, serve=after_request(
        "HTTP/1.1 302 Found\r\nLocation: /moved\r\n\r\n", forever("NO"))),
    Situation("a redirect whose head is cut", FAILED, after_request("HTTP/1.1 302 Found\r\nLocation: /moved\r\n", CUT)),
    Situation("301, 302, 303, 307, 308 without a place, empty", ACCEPTED, each=each_status(REDIRECTING)),
    Situation("301, 302, 303, 307, 308 without a place, with a body", REFUSED, **FASTER,
              each=each_status(REDIRECTING, body="NO")),
    Situation("200, 201, 404 and 503 with a place, empty", ACCEPTED, connections=1,
              each=each_status((200, 201, 404, 503), "Location: https://localhost/moved")),
    Situation("200, 201, 300 and 404 with a place and a body", REFUSED, connections=1, **FASTER,
              each=each_status((200, 201, 300, 404), "Location: https://localhost/moved", body="NO")),
))

NTLM_SECOND = "TlRMTVNTUAACAAAADAAMADAAAAABAoEAASNFZ4mrze8AAAAAAAAAAGIAYgA8AAAARABPAE0AQQBJAE4A"
CHALLENGES = {
    "Basic": 'Basic realm="reports"',
    "Digest": 'Digest realm="reports", nonce="abc", qop="auth", algorithm=MD5',
    "NTLM": "NTLM",
    "NTLM, second step": f"NTLM {NTLM_SECOND}",
    "Negotiate": "Negotiate",
    "Bearer": 'Bearer realm="reports", error="invalid_token"',
    "nobody's": "Nobodys-Scheme a=b",
    "empty": "",
    "garbage": '"""=,,;=\xff',
}


def challenges(status, header, body="", then=CLOSE):
    return tuple((name, after_request(answer(f"{status} Who", f"{header}: {value}", body=body), then))
                 for name, value in CHALLENGES.items())


CHALLENGED = Group("network: challenges", "network_world", (
    Situation("401 with every challenge, empty", ACCEPTED, connections=1, each=challenges(401, "WWW-Authenticate")),
    Situation("401 with every challenge and a body", REFUSED, connections=1, **FASTER,
              each=challenges(401, "WWW-Authenticate", "NO")),
    Situation("401 with every challenge and a body, and the connection stays", REFUSED, connections=1, **FASTER,
              each=challenges(401, "WWW-Authenticate", "NO", HOLD)),
    Situation("407 of the endpoint with every challenge, empty", ACCEPTED, connections=1,
              each=challenges(407, "Proxy-Authenticate")),
    Situation("407 of the endpoint with every challenge and a body", REFUSED, connections=1, **FASTER,
              each=challenges(407, "Proxy-Authenticate", "NO")),
    Situation("401 and 407 without a challenge, empty", ACCEPTED, each=each_status((401, 407)), connections=1),
    Situation("401 and 407 without a challenge, with a body", REFUSED, each=each_status((401, 407), body="NO"),
              connections=1, **FASTER),
    Situation("401 with five challenges", ACCEPTED, connections=1, serve=after_request(answer(
        "401 Who", "WWW-Authenticate: Negotiate", "WWW-Authenticate: NTLM", 'WWW-Authenticate: Basic realm="x"',
        'WWW-Authenticate: Digest realm="x", nonce="y"', 'WWW-Authenticate: Bearer'))),
    Situation("200 with a challenge, empty", ACCEPTED, connections=1,
              serve=after_request(answer("200 OK", 'WWW-Authenticate: Basic realm="x"'))),
))

BY_PROXY = {"https_proxy": "http://127.0.0.1:3128"}


def through(proxy_script, **variables):
    """What a row by way of a proxy needs; its endpoint has a name that only the proxy could look up."""
    return {"at": {"127.0.0.1:3128": proxy_script}, "environment": variables or BY_PROXY, "names": names.says(
        names.NO_SUCH_NAME)}


def by_tls(proxy_script, posts=0):
    return {**through(proxy_script, https_proxy="https://localhost:3128"), "posts": posts}


def in_tls(*steps):
    return {**by_tls(tunnel_in_tls(*steps), posts=1), "tunnels": 1}


PROXY_ANSWERS = (
    ("301 Elsewhere", "Location: https://localhost/"), ("400 Bad",), ("403 No",),
    ("407 Basic", 'Proxy-Authenticate: Basic realm="x"'), ("407 NTLM", "Proxy-Authenticate: NTLM"),
    ("500 Broken",), ("502 Unreachable",), ("503 Later",), ("504 Late",))
ESTABLISHED = "HTTP/1.1 200 Connection established\r\n\r\n"
PROXIES = Group("network: proxies", "network_world", (
    Situation("a tunnel, an acceptance", ACCEPTED, **through(tunnel(EMPTY)), tunnels=1),
    Situation("a tunnel, a refusal", REFUSED, **through(tunnel(NO)), tunnels=1),
    Situation("a tunnel, a redirect", FAILED, **through(tunnel(answer("302 Found", "Location: /"))), tunnels=1),
    Situation("a tunnel, a challenge for the proxy by the endpoint", REFUSED, tunnels=1,
              **through(tunnel(answer("407 Who", 'Proxy-Authenticate: Basic realm="x"', body="NO")))),
    Situation("a tunnel, a status line alone", FAILED, **through(tunnel(OK, CUT)), tunnels=1),
    Situation("a tunnel to a certificate of another host", FAILED, **through(tunnel(EMPTY, identity="otherhost")),
              posts=0),
    Situation("a tunnel for a big report", ACCEPTED, **through(tunnel(EMPTY)), report=BIG),
    Situation("a proxy in TLS, an acceptance", ACCEPTED, **in_tls(EMPTY)),
    Situation("a proxy in TLS, a refusal", REFUSED, **in_tls(NO)),
    Situation("a proxy in TLS, no length, ended by the proxy's close_notify", FAILED,
              **in_tls(UNTIL_CLOSED)),
    Situation("a proxy in TLS, no length, ended by the endpoint's close_notify", FAILED,
              **in_tls(UNTIL_CLOSED, NOTIFY)),
    Situation("a proxy in TLS, no length, two bytes, ended by close_notify", REFUSED,
              **in_tls(UNTIL_CLOSED + "NO", NOTIFY)),
    Situation("a proxy in TLS, a space before the colon, ended by the proxy's close_notify", FAILED,
              **in_tls(ok("Transfer-Encoding : chunked"))),
    Situation("a proxy in TLS whose certificate is another host's", FAILED,
              **by_tls(script(handshake(identity="otherhost"), CONNECT))),
    Situation("a proxy in TLS 1.1 only", FAILED,
              **by_tls(script(handshake(versions=(V.TLSv1_1, V.TLSv1_1), **OLD), CONNECT))),
    Situation("HTTP/1.0 opens the tunnel", ACCEPTED, **through(
        script(CONNECT, "HTTP/1.0 200 Connection established\r\n\r\n", handshake(), REQUEST, EMPTY))),
    Situation("another 2xx opens the tunnel", ACCEPTED, **through(
        script(CONNECT, "HTTP/1.1 202 Go\r\n\r\n", handshake(), REQUEST, EMPTY))),
    Situation("100 before the 200 that opens the tunnel", (ACCEPTED, FAILED), posts=(0, 1), **through(
        script(CONNECT, CONTINUE + ESTABLISHED, handshake(), REQUEST, EMPTY))),
    Situation("a length with the tunnel's 200, which means nothing there", ACCEPTED, **through(
        script(CONNECT, "HTTP/1.1 200 Go\r\nContent-Length: 0\r\n\r\n", handshake(), REQUEST, EMPTY))),
    *(Situation(f"the proxy answers {status}, {'with a body' if body else 'empty'}", FAILED, posts=0,
                **through(proxy(answer(status, *headers, body=body))))
      for body in ("", "NO") for status, *headers in PROXY_ANSWERS),
    Situation("the proxy refuses, and stays", FAILED, **through(proxy(answer("403 No", body="NO"), HOLD)), posts=0),
    Situation("the proxy answers in the endpoint's place", FAILED, **through(proxy(ESTABLISHED + EMPTY)), posts=0),
    Situation("the proxy answers in the endpoint's place, later", FAILED, posts=0,
              **through(proxy(ESTABLISHED, wait(0.3), EMPTY))),
    Situation("nothing listens at the proxy's address", FAILED, None, environment=BY_PROXY, posts=0),
    Situation("the proxy's name is not found", FAILED, None, environment={"https_proxy": "http://proxy.test:3128"},
              names=names.says(names.NO_SUCH_NAME), posts=0),
    Situation("the proxy's address is no address", FAILED, None, environment={"https_proxy": "http://[::bad:3128"},
              names=names.says(names.NO_SUCH_NAME), posts=0),
    Situation("the proxy hangs up at once", FAILED, **through(after_connect(CUT)), posts=0),
    Situation("the proxy hangs up on CONNECT", FAILED, **through(proxy(CUT)), posts=0),
    Situation("the proxy resets on CONNECT", FAILED, **through(proxy(RESET)), posts=0),
    Situation("the proxy hangs up in its status line", FAILED, **through(proxy("HTTP/1.1 200 Conn", CUT)), posts=0),
    Situation("the proxy hangs up in its head", FAILED, **through(proxy("HTTP/1.1 200 Go\r\nX: y\r\n", CUT)), posts=0),
    Situation("the proxy hangs up when the tunnel is open", FAILED, **through(proxy(ESTABLISHED, CUT)), posts=0),
    Situation("the proxy babbles", FAILED, **through(proxy(GARBAGE)), posts=0),
    Situation("the proxy babbles without end", FAILED, **through(proxy(forever("babble "))), posts=0,
              memory=LITTLE_MEMORY),
    Situation("the proxy's head has no end", FAILED, posts=0, memory=LITTLE_MEMORY,
              **through(proxy("HTTP/1.1 200 Go\r\n", forever("X-Filler: nothing but noise\r\n")))),
    Situation("the proxy babbles where TLS is expected", FAILED, **through(proxy(ESTABLISHED, GARBAGE)), posts=0),
    Situation("the proxy is silent", FAILED, **through(proxy(HOLD)), posts=0, **IDLE),
    Situation("the proxy is silent when the tunnel is open", FAILED, **through(proxy(ESTABLISHED, HOLD)), posts=0,
              **IDLE),
    Situation("the proxy's address is dead", FAILED, None, environment=BY_PROXY, at={"127.0.0.1:3128": DEAD},
              names=names.silent, posts=0, clock=20, after=27.0, within=45.0),
    Situation("Cancel while the proxy is silent", SENDING, **through(proxy(HOLD)), posts=0, within=1.0),
    Situation("the proxy's name and password", ACCEPTED, tunnels=1,
              **through(tunnel(EMPTY), https_proxy="http://jo:secret@127.0.0.1:3128")),
    Situation("https_proxy in capitals", ACCEPTED, tunnels=1,
              **through(tunnel(EMPTY), HTTPS_PROXY="http://127.0.0.1:3128")),
    Situation("all_proxy", ACCEPTED, **through(tunnel(EMPTY), all_proxy="http://127.0.0.1:3128"), tunnels=1),
    Situation("no_proxy names the endpoint", ACCEPTED, after_request(EMPTY), tunnels=0, addresses=("127.0.0.1",),
              at={"127.0.0.1:3128": proxy(HOLD)}, environment={**BY_PROXY, "no_proxy": NAMED_HOST}),
    Situation("a SOCKS proxy", ACCEPTED, tunnels=1, **through(
        script(SOCKS, handshake(), REQUEST, EMPTY), https_proxy="socks5h://127.0.0.1:3128")),
    Situation("a SOCKS proxy that hangs up", FAILED, posts=0, **through(
        after_connect(CUT), https_proxy="socks5h://127.0.0.1:3128")),
))

# With seventy bytes more than a minute passes, though one comes each second.
PADDING = "x" * 60
TRICKLES = Group("network: a byte a second", "network_world", (
    Situation("in the handshake", ACCEPTED, after_request(EMPTY, flight=trickled(70)), **LONGER),
    Situation("in the head, then a complete empty answer", ACCEPTED,
              after_request(trickle(ok("X: " + PADDING[:20], "Content-Length: 0"))), **LONGER),
    Situation("in the head, then a refusal", REFUSED,
              after_request(trickle(ok("X: " + PADDING[:20], "Content-Length: 2")), "NO"), **LONGER),
    Situation("in a chunk's extension", ACCEPTED, after_request(CHUNKED, trickle(f"0;{PADDING}=1\r\n\r\n")), **LONGER),
    Situation("in a trailer", ACCEPTED, after_request(CHUNKED, "0\r\n", trickle(f"X: {PADDING}\r\n\r\n")), **LONGER),
    Situation("in the body: the first is a refusal", REFUSED, after_request(ok("Content-Length: 70"),
              trickle("N" * 70)), returned="N" * 70, **FASTER),
    Situation("in the proxy's answer", ACCEPTED, **LONGER, **through(
        script(CONNECT, trickle(f"HTTP/1.1 200 {PADDING}\r\n\r\n"), handshake(), REQUEST, EMPTY))),
    Situation("of 1xx: still sending after a minute and a half", SENDING, after_request(drip(CONTINUE)), **GOING_ON),
    Situation("of header lines: still sending after a minute and a half", SENDING, after_request(OK, drip("A: b\r\n")),
              **GOING_ON),
    Situation("every forty seconds, in the head", ACCEPTED, after_request(OK, wait(40), "Content-Length: 0\r\n",
              wait(40), "\r\n"), **LONGER),
    Situation("the report is read at 64 KiB a second: still sending after a minute and a half", SENDING, report=3 * BIG,
              serve=after_handshake(sip(64 << 10)), posts=0, **GOING_ON),
))

SILENCE = Group("network: silence", "network_world", (
    Situation("after TCP's connect", FAILED, after_connect(HOLD), **IDLE),
    Situation("after the client's first message", FAILED, after_connect(handshake(flight=first_bytes(0)), HOLD),
              **IDLE),
    Situation("inside the server's first message", FAILED, after_connect(handshake(flight=first_bytes(100)), HOLD),
              **IDLE),
    Situation("after the handshake, nothing is read", FAILED, after_handshake(HOLD), posts=0, **IDLE),
    Situation("a big report of which nothing is read", FAILED, after_handshake(HOLD), posts=0, report=BIG, **IDLE),
    Situation("a big report of which a mebibyte is read", FAILED, after_handshake(read(1 << 20), HOLD), posts=0,
              report=BIG, **IDLE),
    Situation("after the request", FAILED, after_request(HOLD), **IDLE),
    Situation("after a big report", FAILED, after_request(HOLD), report=BIG, **IDLE),
    Situation("inside the status line", FAILED, after_request("HTTP/1.1 2", HOLD), **IDLE),
    Situation("after the status line", FAILED, after_request(OK, HOLD), **IDLE),
    Situation("inside a header line", FAILED, after_request(OK + "Content-Le", HOLD), **IDLE),
    Situation("before the head's end", FAILED, after_request(EMPTY[:-2], HOLD), **IDLE),
    Situation("after a head with a length", FAILED, after_request(ok("Content-Length: 100"), HOLD), **IDLE),
    Situation("after a head without a length", FAILED, after_request(UNTIL_CLOSED, HOLD), **IDLE),
    Situation("after a head of chunks", FAILED, after_request(CHUNKED, HOLD), **IDLE),
    Situation("inside a chunk's size", FAILED, after_request(CHUNKED + "0", HOLD), **IDLE),
    Situation("inside the last chunk", FAILED, after_request(CHUNKED + "0\r\n", HOLD), **IDLE),
    Situation("inside a TLS record", FAILED, after_request(part_of_record(EMPTY, 20), HOLD), **IDLE),
    Situation("after 103", FAILED, after_request("HTTP/1.1 103 Hints\r\n\r\n", HOLD), **IDLE),
    Situation("for forty seconds, then an acceptance", ACCEPTED, after_request(wait(40), EMPTY),
              clock=20, after=38.0, within=85.0),
    Situation("for forty seconds, then a refusal", REFUSED, after_request(wait(40), NO), clock=20, after=38.0,
              within=85.0),
    Situation("still sending after forty seconds", SENDING, after_request(HOLD), clock=20, within=40.0),
    Situation("Cancel in the handshake", SENDING, after_connect(HOLD), within=0.5),
    Situation("Cancel amid a big report that nobody reads", SENDING, after_handshake(HOLD), posts=0, report=BIG,
              within=0.5),
    Situation("Cancel while the answer is awaited", SENDING, after_request(HOLD), within=0.5),
    Situation("Cancel inside the head", SENDING, after_request(OK, HOLD), within=0.5),
))

QUICK_SLOW_LINK = Group("network: slow link", "network_world", (
    Situation("512 KiB at 1 mbit/s, its clock so fast that it takes longer than the idle time", ACCEPTED,
              after_request(EMPTY), report=512 << 10, link="1mbit", clock=20, after=65.0, within=200.0),
    Situation("the same, refused", REFUSED, after_request(NO), report=512 << 10, link="1mbit", clock=20, after=65.0,
              within=200.0),
    Situation("64 KiB at 256 kbit/s", ACCEPTED, after_request(EMPTY), report=64 << 10, link="256kbit", after=1.0,
              within=20.0),
    Situation("an empty answer while 64 KiB wait in the system's queue", FAILED, after_head(EMPTY, HOLD),
              report=64 << 10, link="64kbit", posts=0, within=20.0),
    Situation("Cancel at once, at 64 kbit/s", SENDING, after_request(EMPTY), report=1 << 20, link="64kbit", posts=0,
              within=0.2),
    Situation("Cancel after a second, at 64 kbit/s", SENDING, after_request(EMPTY), report=1 << 20, link="64kbit",
              posts=0, within=1.0),
    Situation("Cancel after three seconds, at 64 kbit/s", SENDING, after_request(EMPTY), report=1 << 20, link="64kbit",
              posts=0, within=3.0),
))

SLOW = Group("slow", "network_world", only_on_demand=True, rows=(
    Situation("1 MiB at 64 kbit/s, accepted", ACCEPTED, after_request(EMPTY), report=1 << 20, link="64kbit",
              after=120.0,
              within=180.0),
    Situation("1 MiB at 64 kbit/s, refused", REFUSED, after_request(NO), report=1 << 20, link="64kbit", after=120.0,
              within=180.0),
    *(Situation(f"Cancel after {seconds} seconds of 1 MiB at 64 kbit/s", SENDING, after_request(EMPTY), report=1 << 20,
                link="64kbit", posts=0, within=float(seconds)) for seconds in (5, 20, 40, 60, 80, 100, 120)),
))

GROUPS = (LOOKUP, ADDRESSES, CERTIFICATES, HANDSHAKE, REQUESTS, STATUS_LINE, HEADERS, LENGTHS, CHUNKS, ENDS, STATUSES,
          EARLY,
          INFORMATIONAL, REDIRECTS, CHALLENGED, PROXIES, TRICKLES, SILENCE, QUICK_SLOW_LINK, SLOW)
