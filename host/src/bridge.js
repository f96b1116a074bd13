// The host bridge, injected into the app's pages before their own scripts. Qt's qwebchannel.js
// and the host's settings (`hostInfo`) are placed in front of this text at start.
const answers = new Map();
const listeners = new Map();
let nextRequest = 1;

function connect() {
  return new Promise((resolve, reject) => {
    const transport = window.qt && window.qt.webChannelTransport;
    if (!transport) {
      reject("the host bridge has no transport in this page");
      return;
    }
    new QWebChannel(transport, (channel) => {
      const host = channel.objects.quib;
      host.answered.connect((request, ok, text) => {
        const waiting = answers.get(request);
        if (!waiting) return;
        answers.delete(request);
        if (ok) waiting.resolve(JSON.parse(text));
        else waiting.reject(text);
      });
      host.emitted.connect((name, payload) => {
        const handlers = listeners.get(name);
        if (!handlers) return;
        const value = JSON.parse(payload);
        for (const handler of [...handlers]) {
          try {
            handler(value);
          } catch (error) {
            console.error(`a listener of "${name}" failed`, error);
          }
        }
      });
      host.attach();
      resolve(host);
    });
  });
}

let connection;
function channel() {
  connection ??= connect();
  return connection;
}

function invoke(name, args) {
  return channel().then(
    (host) =>
      new Promise((resolve, reject) => {
        const request = nextRequest++;
        answers.set(request, { resolve, reject });
        host.invoke(request, String(name), JSON.stringify(args ?? {}));
      }),
  );
}

function listen(name, handler) {
  return channel().then(() => {
    const key = String(name);
    let handlers = listeners.get(key);
    if (!handlers) listeners.set(key, (handlers = new Set()));
    const entry = (payload) => handler(payload);
    handlers.add(entry);
    return () =>
      channel().then(() => {
        handlers.delete(entry);
      });
  });
}

Object.defineProperty(window, "quibHost", {
  value: Object.freeze({ ...hostInfo, invoke, listen }),
  enumerable: false,
  configurable: false,
  writable: false,
});

// Connect at once, so that the host can reach the page with events before its first command.
channel().catch((error) => console.error("the host bridge did not connect:", error));
