// Test support: the messages of a Content-Length framed JSON stream (an adapter's or a
// language server's standard output), read as they arrive, for tests that look at the raw
// channel beside (or instead of) a protocol client.
'use strict';

// Calls `onMessage` with every message that `stream` carries.
function readFrames(stream, onMessage) {
  let pending = Buffer.alloc(0);
  stream.on('data', data => {
    pending = Buffer.concat([pending, data]);
    for (;;) {
      const end = pending.indexOf('\r\n\r\n');
      if (end < 0) return;
      const length = Number(/Content-Length: (\d+)/.exec(pending.subarray(0, end).toString())[1]);
      if (pending.length < end + 4 + length) return;
      onMessage(JSON.parse(pending.subarray(end + 4, end + 4 + length).toString()));
      pending = pending.subarray(end + 4 + length);
    }
  });
}

module.exports = { readFrames };
