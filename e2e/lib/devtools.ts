import WebSocket from "ws";

// A page of a Qt WebEngine program reached over the DevTools protocol (the program runs with
// QTWEBENGINE_REMOTE_DEBUGGING). Qt's DevTools server offers single pages, not the browser-wide
// session that playwright needs, so this speaks the protocol directly.
export class DevToolsPage {
  private nextId = 1;
  private readonly waiting = new Map<
    number,
    { resolve: (value: unknown) => void; reject: (error: Error) => void }
  >();

  private readonly events = new Map<string, Set<() => void>>();

  private constructor(private readonly socket: WebSocket) {
    socket.on("message", (data) => {
      const message = JSON.parse(String(data)) as {
        id?: number;
        method?: string;
        result?: unknown;
        error?: { message: string };
      };
      if (message.method) {
        for (const listener of [...(this.events.get(message.method) ?? [])]) listener();
        return;
      }
      if (message.id === undefined) return;
      const waiter = this.waiting.get(message.id);
      if (!waiter) return;
      this.waiting.delete(message.id);
      if (message.error) waiter.reject(new Error(message.error.message));
      else waiter.resolve(message.result);
    });
    socket.on("close", () => {
      for (const waiter of this.waiting.values())
        waiter.reject(new Error("the page's DevTools connection closed"));
      this.waiting.clear();
    });
  }

  // Connects to the first page whose address starts with `urlPrefix`.
  static async connect(port: number, urlPrefix: string): Promise<DevToolsPage> {
    const targets = (await (await fetch(`http://127.0.0.1:${port}/json/list`)).json()) as Array<{
      type: string;
      url: string;
      webSocketDebuggerUrl?: string;
    }>;
    const target = targets.find(
      (t) => t.type === "page" && t.url.startsWith(urlPrefix) && t.webSocketDebuggerUrl,
    );
    if (!target)
      throw new Error(`no page at ${urlPrefix} (pages: ${targets.map((t) => t.url).join(", ")})`);
    const socket = new WebSocket(target.webSocketDebuggerUrl!, { perMessageDeflate: false });
    await new Promise<void>((resolve, reject) => {
      socket.once("open", () => resolve());
      socket.once("error", reject);
    });
    return new DevToolsPage(socket);
  }

  send(method: string, params: Record<string, unknown> = {}): Promise<unknown> {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  // Evaluates `expression` in the page (awaiting a promise) and gives back its JSON value.
  async evaluate<T>(expression: string): Promise<T> {
    const answer = (await this.send("Runtime.evaluate", {
      expression,
      awaitPromise: true,
      returnByValue: true,
    })) as {
      result: { value?: unknown };
      exceptionDetails?: { text: string; exception?: { description?: string } };
    };
    if (answer.exceptionDetails) {
      throw new Error(
        answer.exceptionDetails.exception?.description ?? answer.exceptionDetails.text,
      );
    }
    return answer.result.value as T;
  }

  // Resolves at the next event `method` (its domain must be enabled).
  nextEvent(method: string): Promise<void> {
    return new Promise((resolve) => {
      const listeners = this.events.get(method) ?? new Set();
      this.events.set(method, listeners);
      const once = () => {
        listeners.delete(once);
        resolve();
      };
      listeners.add(once);
    });
  }

  close(): void {
    this.socket.close();
  }
}
