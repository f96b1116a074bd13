import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { createServer, type Server } from "node:https";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { hostPath, sleep, startHost, waitFor, type HostProcess } from "../lib/host";

// A copy of the host updates itself from a local HTTPS endpoint with a certificate authority of
// the test's own. The release is a stand-in program, signed with minisign by the release script,
// that writes down the arguments it was started with.

const top = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const work = mkdtempSync(join(tmpdir(), "quib-updates-"));
const run = (program: string, args: string[]) =>
  execFileSync(program, args, { cwd: work, stdio: ["ignore", "pipe", "pipe"] });

function makeAuthority() {
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
  run(
    "openssl",
    ["req", "-x509", ...ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2"].concat([
      "-subj",
      "/CN=Quib test authority",
    ]),
  );
  run(
    "openssl",
    ["req", ...ec, "-keyout", "server.key", "-out", "server.csr"].concat([
      "-subj",
      "/CN=127.0.0.1",
    ]),
  );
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
}

// The public key setting: the key file as base64.
function makeKey(name: string): string {
  run("minisign", ["-G", "-W", "-f", "-p", `${name}.pub`, "-s", `${name}.key`]);
  return readFileSync(join(work, `${name}.pub`)).toString("base64");
}

const digest = (file: string) => createHash("sha256").update(readFileSync(file)).digest("hex");

const standIn = `#!/bin/sh
printf '%s\\n' "$@" > "$QUIB_TEST_STAND_IN_RAN.part"
mv "$QUIB_TEST_STAND_IN_RAN.part" "$QUIB_TEST_STAND_IN_RAN"
`;

let server: Server;
let origin = "";
let manifest = "";
const requested: string[] = [];
let publicKey = "";

beforeAll(async () => {
  makeAuthority();
  publicKey = makeKey("release");
  makeKey("other");
  writeFileSync(join(work, "quib-0.3.1"), standIn);
  server = createServer(
    { key: readFileSync(join(work, "server.key")), cert: readFileSync(join(work, "server.pem")) },
    (request, response) => {
      requested.push(`${request.method} ${request.url} ${request.headers.accept}`);
      if (request.url === "/files/latest.json") {
        response.writeHead(200, { "content-type": "application/json" }).end(manifest);
      } else if (request.url === "/files/quib-0.3.1") {
        response.writeHead(200).end(readFileSync(join(work, "quib-0.3.1")));
      } else {
        response.writeHead(404).end();
      }
    },
  );
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  origin = `https://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`;
});

afterAll(() => {
  server.closeAllConnections();
  server.close();
  rmSync(work, { recursive: true, force: true });
});

let host: HostProcess | undefined;
afterEach(async () => {
  await host?.stop();
  host = undefined;
  requested.length = 0;
});

// The release as its maker publishes it: signed with `key` by the project's release script.
function publish(key: string) {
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
}

// A copy of the host in a folder of its own, started hidden with `args`.
async function startCopy(folder: string, args: string[]): Promise<string> {
  const program = join(work, folder, "quib");
  run("mkdir", ["-p", join(work, folder)]);
  copyFileSync(hostPath(), program);
  chmodSync(program, 0o755);
  host = await startHost({
    program,
    args,
    env: {
      QUIB_TEST_UPDATE_ENDPOINT: `${origin}/files/latest.json`,
      QUIB_TEST_UPDATE_PUBLIC_KEY: publicKey,
      QUIB_TEST_UPDATE_AUTHORITY: join(work, "ca.pem"),
      QUIB_TEST_STAND_IN_RAN: join(work, folder, "stand-in-ran"),
    },
  });
  return program;
}

describe("self-updates", () => {
  it("replace the program found in the first minute, start the new one with the same arguments and end the old one", async () => {
    publish("release");
    const args = ["--autostart", "two words"];
    const program = await startCopy("installed", args);
    const ran = join(work, "installed", "stand-in-ran");

    const exit = await Promise.race([host!.exited, sleep(45_000).then(() => null)]);
    expect(exit, host!.output()).toEqual({ code: 0, signal: null });
    await waitFor(() => existsSync(ran), { what: "the new program to run" });
    expect(readFileSync(ran, "utf8")).toBe("--autostart\ntwo words\n");
    expect(readFileSync(program, "utf8")).toBe(standIn);
    // Only the program is left in its folder: no temporary file stayed behind.
    expect(readdirSync(join(work, "installed")).sort()).toEqual(["quib", "stand-in-ran"]);
    expect(requested).toEqual([
      "GET /files/latest.json application/json",
      "GET /files/quib-0.3.1 application/octet-stream",
    ]);
  });

  it("keep the program when the release is signed with another key", async () => {
    publish("other");
    const program = await startCopy("refused", ["--autostart"]);
    const page = await host!.page();
    const answer = await page.evaluate<string>(
      `quibHost.invoke("check_for_update", {}).then((r) => JSON.stringify(r), (e) => "failed: " + e)`,
    );
    expect(answer).toBe("failed: the update was signed with another key than this program trusts");
    expect(host!.output()).toMatch(
      /failed to check for updates: the update was signed with another key/,
    );
    expect(digest(program)).toBe(digest(hostPath()));
    expect(host!.process.exitCode).toBeNull();
    expect(existsSync(join(work, "refused", "stand-in-ran"))).toBe(false);
  });
});
