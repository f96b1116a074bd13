import { createHash, randomBytes } from "node:crypto";
import { request } from "node:http";
import type { Socket } from "node:net";

// A small WebSocket client for tests (Node 20 has none built in): text frames, close codes,
// and pause/resume to play a client that stops reading.

export interface Closed {
  code: number;
  reason: string;
}

export class RefusedUpgrade extends Error {
  constructor(
    readonly status: number,
    readonly body: string,
  ) {
    super(`the upgrade was refused with ${status}: ${body}`);
  }
}

export class TestSocket {
  readonly closed: Promise<Closed>;
  private readonly texts: string[] = [];
  private waiters: Array<() => void> = [];
  private buffer = Buffer.alloc(0);
  private fragments: Buffer[] = [];
  private resolveClosed!: (closed: Closed) => void;
  private isClosed = false;

  private constructor(
    private readonly socket: Socket,
    head: Buffer,
  ) {
    this.closed = new Promise((resolve) => (this.resolveClosed = resolve));
    socket.on("data", (chunk: Buffer) => this.receive(chunk));
    socket.on("close", () => this.finish({ code: 1006, reason: "" }));
    socket.on("error", () => this.finish({ code: 1006, reason: "" }));
    if (head.length) this.receive(head);
  }

  static connect(url: string, origin?: string): Promise<TestSocket> {
    const target = new URL(url.replace(/^ws/, "http"));
    const key = randomBytes(16).toString("base64");
    return new Promise((resolve, reject) => {
      const upgrade = request({
        host: target.hostname,
        port: target.port,
        path: target.pathname + target.search,
        headers: {
          Connection: "Upgrade",
          Upgrade: "websocket",
          "Sec-WebSocket-Version": "13",
          "Sec-WebSocket-Key": key,
          ...(origin ? { Origin: origin } : {}),
        },
      });
      upgrade.on("upgrade", (response, socket, head) => {
        const accept = createHash("sha1")
          .update(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11")
          .digest("base64");
        if (response.headers["sec-websocket-accept"] !== accept) {
          socket.destroy();
          reject(new Error("the server answered the upgrade with a wrong accept key"));
          return;
        }
        resolve(new TestSocket(socket, head));
      });
      upgrade.on("response", (response) => {
        let body = "";
        response.on("data", (chunk: Buffer) => (body += chunk.toString()));
        response.on("end", () => reject(new RefusedUpgrade(response.statusCode ?? 0, body)));
      });
      upgrade.on("error", reject);
      upgrade.end();
    });
  }

  /** The next text frame, waiting for it. */
  async next(timeoutMs = 5_000): Promise<string> {
    const deadline = Date.now() + timeoutMs;
    while (this.texts.length === 0) {
      if (this.isClosed) throw new Error("the socket closed before another frame came");
      const left = deadline - Date.now();
      if (left <= 0) throw new Error("no frame came in time");
      await new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiters.push(() => {
          clearTimeout(timer);
          resolve();
        });
      });
    }
    return this.texts.shift()!;
  }

  async nextJson(timeoutMs = 5_000): Promise<{ type: string; data?: unknown }> {
    return JSON.parse(await this.next(timeoutMs)) as { type: string; data?: unknown };
  }

  /** Frames that arrived and were not read yet. */
  pending(): string[] {
    return [...this.texts];
  }

  send(text: string): void {
    this.write(0x1, Buffer.from(text));
  }

  /** The client's end of the connection, to find it among the kernel's sockets. */
  get localPort(): number {
    return this.socket.localPort!;
  }

  /** Stops reading from the connection, so the server's frames back up. */
  pause(): void {
    this.socket.pause();
  }

  resume(): void {
    this.socket.resume();
  }

  close(code = 1000): void {
    const payload = Buffer.alloc(2);
    payload.writeUInt16BE(code);
    this.write(0x8, payload);
  }

  destroy(): void {
    this.socket.destroy();
  }

  private write(opcode: number, payload: Buffer): void {
    if (this.socket.destroyed) return;
    const mask = randomBytes(4);
    const length = payload.length;
    const head =
      length < 126
        ? Buffer.from([0x80 | opcode, 0x80 | length])
        : Buffer.from([0x80 | opcode, 0x80 | 126, length >> 8, length & 0xff]);
    const masked = Buffer.from(payload.map((byte, i) => byte ^ mask[i % 4]!));
    this.socket.write(Buffer.concat([head, mask, masked]));
  }

  private receive(chunk: Buffer): void {
    this.buffer = Buffer.concat([this.buffer, chunk]);
    for (;;) {
      if (this.buffer.length < 2) return;
      const first = this.buffer[0]!;
      const second = this.buffer[1]!;
      let length = second & 0x7f;
      let offset = 2;
      if (length === 126) {
        if (this.buffer.length < 4) return;
        length = this.buffer.readUInt16BE(2);
        offset = 4;
      } else if (length === 127) {
        if (this.buffer.length < 10) return;
        length = Number(this.buffer.readBigUInt64BE(2));
        offset = 10;
      }
      if (second & 0x80) throw new Error("the server masked a frame");
      if (this.buffer.length < offset + length) return;
      const payload = this.buffer.subarray(offset, offset + length);
      this.buffer = this.buffer.subarray(offset + length);
      this.frame(first & 0x0f, (first & 0x80) !== 0, Buffer.from(payload));
    }
  }

  private frame(opcode: number, final: boolean, payload: Buffer): void {
    if (opcode === 0x8) {
      const code = payload.length >= 2 ? payload.readUInt16BE(0) : 1005;
      this.finish({ code, reason: payload.subarray(2).toString() });
      if (!this.socket.destroyed) this.close(code);
      this.socket.end();
      return;
    }
    if (opcode === 0x9) return this.write(0xa, payload);
    if (opcode === 0xa) return;
    this.fragments.push(payload);
    if (!final) return;
    const message = Buffer.concat(this.fragments);
    this.fragments = [];
    this.texts.push(message.toString());
    this.wake();
  }

  private finish(closed: Closed): void {
    if (this.isClosed) return;
    this.isClosed = true;
    this.resolveClosed(closed);
    this.wake();
  }

  private wake(): void {
    const waiters = this.waiters;
    this.waiters = [];
    for (const waiter of waiters) waiter();
  }
}
