// Injected by the host at document start: the page's only way to reach the host.
(() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__KAVRO_HOST__')) return;
  const channel = window.webkit.messageHandlers.kavro;
  const EVENT_NAME = /^[A-Za-z0-9\-/:_]+$/;

  // Every reply is {ok, value} or {ok: false, error}; errors reach the page as plain strings.
  const call = (op, args) =>
    channel.postMessage({ op, args: args === undefined ? {} : args }).then(
      (reply) => {
        if (reply && reply.ok === true) return reply.value;
        throw reply && typeof reply.error === 'string' ? reply.error : 'malformed reply from the host';
      },
      (error) => {
        throw error && typeof error.message === 'string' ? error.message : String(error);
      },
    );

  const listeners = new Map();
  const listen = (event, handler) => {
    if (typeof event !== 'string' || !EVENT_NAME.test(event)) {
      return Promise.reject('invalid event name: ' + String(event));
    }
    if (typeof handler !== 'function') return Promise.reject('listener is not a function');
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    const entry = { handler };
    set.add(entry);
    return Promise.resolve(() => {
      set.delete(entry);
      if (set.size === 0 && listeners.get(event) === set) listeners.delete(event);
    });
  };

  const deliver = (batch) => {
    for (const [name, payload] of batch) {
      const set = listeners.get(name);
      if (!set) continue;
      for (const entry of [...set]) {
        try {
          entry.handler(payload);
        } catch (error) {
          console.error(error);
        }
      }
    }
  };

  // A session's output as the host keeps it for the page (docs/bridge.md): UTF-8 bytes, asked for with one
  // request and answered once there is something; null when a newer request took over or a streamed answer
  // ended. A streamed answer goes on as the session prints: each call reads on from it, and what has come
  // meanwhile is handed on together, so a page busy parsing gets fewer, larger pieces; at most 16 KiB: a flood
  // is as fast as with 1 MiB pieces, and each piece is a short task, between which the page comes to keys.
  const GATHER_LIMIT = 1 << 14;
  const NOTHING_QUEUED = {};
  const streams = new Map();

  // UTF-16 code units of UTF-8 bytes, counted as the host counts what it sends (flow control).
  const unitsOf = (bytes) => {
    let n = 0;
    for (let i = 0; i < bytes.length; i++) {
      const b = bytes[i];
      if ((b & 0xc0) !== 0x80) n += b >= 0xf0 ? 2 : 1;
    }
    return n;
  };

  const readOn = async (open) => {
    const first = await (open.next ?? open.reader.read());
    open.next = null;
    if (first.done) return null;
    const parts = [first.value];
    let size = first.value.length;
    while (size < GATHER_LIMIT) {
      const next = open.reader.read();
      const got = await Promise.race([next, Promise.resolve(NOTHING_QUEUED)]);
      if (got === NOTHING_QUEUED || got.done) {
        open.next = next;
        break;
      }
      parts.push(got.value);
      size += got.value.length;
    }
    let data = parts[0];
    if (parts.length > 1) {
      data = new Uint8Array(size);
      let at = 0;
      for (const part of parts) {
        data.set(part, at);
        at += part.length;
      }
    }
    return { gen: open.gen, end: false, units: unitsOf(data), data };
  };

  const pullOutput = async (id, signal) => {
    if (typeof id !== 'string' || !EVENT_NAME.test(id)) throw 'invalid session id: ' + String(id);
    const open = streams.get(id);
    if (open) {
      const more = await readOn(open).catch((error) => {
        if (streams.get(id) === open) streams.delete(id);
        throw error;
      });
      if (more) return more;
      if (streams.get(id) === open) streams.delete(id);
      return null;
    }
    const response = await fetch('/pty/' + encodeURIComponent(id), { cache: 'no-store', signal });
    if (response.status === 204) return null;
    if (!response.ok) throw 'output request failed: ' + response.status;
    const gen = Number(response.headers.get('X-Kavro-Gen'));
    if (response.headers.get('X-Kavro-End') === '1') return { gen, end: true };
    if (response.headers.get('X-Kavro-Stream') !== '1' || !response.body) throw 'malformed output answer';
    const stream = { gen, reader: response.body.getReader(), next: null };
    streams.set(id, stream);
    signal?.addEventListener('abort', () => {
      if (streams.get(id) === stream) streams.delete(id);
    });
    return pullOutput(id, signal);
  };

  // A key the window took from GTK and WebKit (page_keys.h), pressed and let go where the page has its focus:
  // WebKit never passes on the release of a key whose press it did not see.
  const pressKey = (init) => {
    const target = document.activeElement ?? document.body;
    if (!target) return;
    for (const type of ['keydown', 'keyup']) {
      const event = new KeyboardEvent(type, { ...init, bubbles: true, cancelable: true, composed: true, view: window });
      // Read-only legacy fields that terminals still read the key from.
      for (const name of ['keyCode', 'which']) {
        if (event[name] !== init.keyCode) Object.defineProperty(event, name, { value: init.keyCode });
      }
      target.dispatchEvent(event);
    }
  };

  const freeze = (o) => {
    for (const v of Object.values(o)) if (v && typeof v === 'object') freeze(v);
    return Object.freeze(o);
  };

  const host = {
    invoke: (cmd, args) => call('invoke', { cmd, args: args === undefined ? {} : args }),
    listen,
    pullOutput,
    window: {
      minimize: () => call('window.minimize'),
      toggleMaximize: () => call('window.toggleMaximize'),
      isMaximized: () => call('window.isMaximized'),
      close: (ask) => call('window.close', ask === undefined ? {} : { ask }),
      holdClose: () => call('window.holdClose'),
      answerClose: (close) => call('window.answerClose', { close }),
      startDragging: (button, grab) =>
        call('window.startDragging', grab ? { button, x: grab.x, y: grab.y } : { button }),
      isFullscreen: () => call('window.isFullscreen'),
      setFullscreen: (on) => call('window.setFullscreen', { on }),
      setFocus: () => call('window.setFocus'),
      show: () => call('window.show'),
      beep: () => call('window.beep'),
    },
    dialog: { pickFolder: (start) => call('dialog.pickFolder', { start }) },
    opener: { openUrl: (url) => call('opener.openUrl', { url }) },
    link: { displayHost: (host) => call('link.displayHost', { host }) },
    app: {
      version: () => call('app.version'),
      hostname: () => call('app.hostname'),
      notify: (id, title, body) => call('app.notify', { id, title, body }),
      restart: () => call('app.restart'),
      shells: () => call('app.shells'),
      monospaceFonts: () => call('app.monospaceFonts'),
      desktopLook: () => call('app.desktopLook'),
    },
    storage: {
      load: () => call('storage.load'),
      write: (changes) => call('storage.write', { changes }),
    },
    scrollback: {
      save: (id, text, gen, offset) =>
        call('scrollback.save', gen === undefined || offset === undefined ? { id, text } : { id, text, gen, offset }),
      load: (id) => call('scrollback.load', { id }),
      remove: (id) => call('scrollback.remove', { id }),
      keepOnly: (keep) => call('scrollback.keepOnly', { keep }),
    },
    update: {
      check: () => call('update.check'),
      downloadAndInstall: () => call('update.downloadAndInstall'),
    },
  };
  Object.defineProperty(host, '__deliver', { value: deliver });
  Object.defineProperty(host, '__pressKey', { value: pressKey });
  Object.defineProperty(window, '__KAVRO_HOST__', {
    value: freeze(host),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
