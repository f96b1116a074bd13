// A local HTTPS update endpoint with a certificate authority of the test's own, serving releases
// signed with minisign by the project's release script. The release is a stand-in program that
// writes down the arguments it was started with; copies of the host in folders of their own can
// replace themselves with it.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import {
  chmodSync,
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { hostPath } from "./host";

const top = join(dirname(fileURLToPath(import.meta.url)), "..", "..");

export const standIn = `#!/bin/sh
printf '%s\\n' "$@" > "$QUIB_TEST_STAND_IN_RAN.part"
mv "$QUIB_TEST_STAND_IN_RAN.part" "$QUIB_TEST_STAND_IN_RAN"
`;

export const digest = (file: string) =>
  createHash("sha256").update(readFileSync(file)).digest("hex");

export type SigningKey = "release" | "other";

export interface UpdateEndpoint {
  // The requests so far, as "METHOD url accept".
  requested: string[];
  // Publishes release 0.3.1 signed with the key; until the first, the manifest answers 204.
  publish(key: SigningKey): void;
  // A copy of the host in its own folder, and the environment that points it here; the stand-in
  // writes its arguments to `ran` when it runs.
  hostCopy(folder: string): { program: string; ran: string; env: Record<string, string> };
  close(): void;
}

export async function startUpdateEndpoint(): Promise<UpdateEndpoint> {
  const work = mkdtempSync(join(tmpdir(), "quib-updates-"));
  const run = (program: string, args: string[]) =>
    execFileSync(program, args, { cwd: work, stdio: ["ignore", "pipe", "pipe"] });

  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
  run(
    "openssl",
    ["req", "-x509", ...ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2"].concat([
      "-subj",
      "/CN=Quib test authority",
    ]),
  );
  run("openssl", [
    "req",
    ...ec,
    "-keyout",
    "server.key",
    "-out",
    "server.csr",
    "-subj",
    "/CN=127.0.0.1",
  ]);
  writeFileSync(join(work, "server.ext"), "subjectAltName=IP:127.0.0.1\n");
  run("openssl", [
    "x509",
    "-req",
    "-in",
    "server.csr",
    "-CA",
    "ca.pem",
    "-CAkey",
    "ca.key",
    "-CAcreateserial",
    "-out",
    "server.pem",
    "-days",
    "2",
    "-extfile",
    "server.ext",
  ]);

  // The public key setting: the key file as base64.
  const makeKey = (name: SigningKey) => {
    run("minisign", ["-G", "-W", "-f", "-p", `${name}.pub`, "-s", `${name}.key`]);
    return readFileSync(join(work, `${name}.pub`)).toString("base64");
  };
  const publicKey = makeKey("release");
  makeKey("other");
  writeFileSync(join(work, "quib-0.3.1"), standIn);

  const requested: string[] = [];
  let manifest: string | null = null;
  const server = createServer(
    { key: readFileSync(join(work, "server.key")), cert: readFileSync(join(work, "server.pem")) },
    (request, response) => {
      requested.push(`${request.method} ${request.url} ${request.headers.accept}`);
      if (request.url === "/files/latest.json") {
        if (manifest === null) response.writeHead(204).end();
        else response.writeHead(200, { "content-type": "application/json" }).end(manifest);
      } else if (request.url === "/files/quib-0.3.1") {
        response.writeHead(200).end(readFileSync(join(work, "quib-0.3.1")));
      } else {
        response.writeHead(404).end();
      }
    },
  );
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  const origin = `https://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`;

  return {
    requested,
    // The release as its maker publishes it: signed with `key` by the project's release script.
    publish(key) {
      const folder = join(work, `release-${key}`);
      run(join(top, "scripts", "sign-release.sh"), [
        join(work, `${key}.key`),
        join(work, "quib-0.3.1"),
        "0.3.1",
        `${origin}/files/quib-0.3.1`,
        "linux-x86_64",
        folder,
      ]);
      manifest = readFileSync(join(folder, "latest.json"), "utf8");
    },
    hostCopy(folder) {
      const program = join(work, folder, "quib");
      mkdirSync(join(work, folder), { recursive: true });
      copyFileSync(hostPath(), program);
      chmodSync(program, 0o755);
      const ran = join(work, folder, "stand-in-ran");
      return {
        program,
        ran,
        env: {
          QUIB_TEST_UPDATE_ENDPOINT: `${origin}/files/latest.json`,
          QUIB_TEST_UPDATE_PUBLIC_KEY: publicKey,
          QUIB_TEST_UPDATE_AUTHORITY: join(work, "ca.pem"),
          QUIB_TEST_STAND_IN_RAN: ran,
        },
      };
    },
    close() {
      server.closeAllConnections();
      server.close();
      rmSync(work, { recursive: true, force: true });
    },
  };
}
