#pragma once

// Answers a misbehaving site gives, for the fake site: each one has crashed, hung or swollen a
// client that trusted its peer.

#include "support/fake_site.h"

// `[` 70,000 times then `]` as often: valid JSON nested far deeper than any stack allows a
// recursive walk.
FakeReply deeply_nested_reply(int status = 200);

// A body with no end, in 64 KiB pieces, chunked.
FakeReply endless_reply();

// Announces a length of 1 GiB and then sends bytes without end.
FakeReply gigabyte_reply();

// One byte every 50 ms, without end: each piece comes in time, the whole never does.
FakeReply slow_drip_reply();

// A redirect to `location` with the given status.
FakeReply redirect_reply(std::string location, int status = 302);
