import { createServer, type IncomingMessage, type Server } from "node:http";
import { afterAll, afterEach, beforeAll } from "vitest";

// A loopback peer standing in for the service origin, so that the page may reach it under the
// content security policy; it records what the page sends and holds a request whose path has
// "hang" unanswered. Call usePeer() at the top of a test file.
export interface Peer {
  origin: string;
  received: string[];
}

export function usePeer(): Peer {
  let server: Server;
  const peer: Peer = { origin: "", received: [] };
  beforeAll(async () => {
    server = createServer((request: IncomingMessage, response) => {
      peer.received.push(request.url ?? "");
      if (request.url?.includes("hang")) return;
      response.writeHead(200, { "access-control-allow-origin": "*", "content-type": "text/plain" });
      response.end("ok");
    });
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    const address = server.address();
    peer.origin = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`;
  });
  afterEach(() => {
    peer.received.length = 0;
  });
  afterAll(() => {
    server.closeAllConnections();
    server.close();
  });
  return peer;
}

// The page's own before-quit work: it tells the peer, synchronously, before the UI may quit.
export function reportBeforeQuit(peer: Peer, path: string): string {
  return `quibHost.listen("quit-requested", () => {
      const request = new XMLHttpRequest();
      request.open("POST", "${peer.origin}${path}", false);
      request.send("quit");
    }).then(() => true)`;
}
