// A stand-in for the platform's WebSocket, to put on globalThis in the views' unit tests: every
// socket the program opens is kept for the test to drive from the service's side.
export interface FakeWebSocket {
  readonly url: string;
  readonly sent: string[];
  readonly closed: boolean;
  // A frame from the service, sent as JSON.
  receive(frame: unknown): void;
  closedByService(code: number): void;
}

export function fakeWebSockets() {
  const sockets: FakeWebSocket[] = [];

  class WebSocket implements FakeWebSocket {
    onmessage: ((event: { data: unknown }) => void) | null = null;
    onclose: ((event: { code: number }) => void) | null = null;
    readonly sent: string[] = [];
    closed = false;

    constructor(readonly url: string) {
      sockets.push(this);
    }

    send(text: string) {
      this.sent.push(text);
    }

    close() {
      this.closed = true;
    }

    receive(frame: unknown) {
      this.onmessage?.({ data: JSON.stringify(frame) });
    }

    closedByService(code: number) {
      this.closed = true;
      this.onclose?.({ code });
    }
  }

  return {
    WebSocket,
    sockets,
    get last(): FakeWebSocket {
      const socket = sockets.at(-1);
      if (!socket) throw new Error("no socket was opened");
      return socket;
    },
  };
}
