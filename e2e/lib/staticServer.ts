// A small static file server on a free loopback port, for test pages that need real files
// (worklet scripts, WebAssembly). Tests can replace a file's answer and see what was asked for.
import { createServer, type Server } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize, sep } from "node:path";

const contentTypes: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
  ".wasm": "application/wasm",
  ".txt": "text/plain; charset=utf-8",
  ".svg": "image/svg+xml",
};

export interface Override {
  status: number;
  body: string | Uint8Array;
  contentType?: string;
}

export interface StaticServer {
  readonly origin: string;
  // Paths requested so far, in order.
  readonly requests: string[];
  // Answers a path (the URL path, without query) with this instead of the file; null restores it.
  override(path: string, answer: Override | null): void;
  close(): Promise<void>;
}

export async function startStaticServer(root: string): Promise<StaticServer> {
  const requests: string[] = [];
  const overrides = new Map<string, Override>();
  const server: Server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", "http://localhost").pathname);
    requests.push(path);
    const override = overrides.get(path);
    if (override) {
      response.writeHead(override.status, {
        "content-type": override.contentType ?? "application/octet-stream",
      });
      response.end(override.body);
      return;
    }
    const file = normalize(join(root, path === "/" ? "index.html" : path));
    if (!file.startsWith(root + sep)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, {
        "content-type": contentTypes[extname(file)] ?? "application/octet-stream",
      });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  if (!address || typeof address === "string") throw new Error("the static server has no port");
  return {
    origin: `http://127.0.0.1:${address.port}`,
    requests,
    override(path, answer) {
      if (answer) overrides.set(path, answer);
      else overrides.delete(path);
    },
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
