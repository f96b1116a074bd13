import { existsSync, readdirSync, readFileSync } from "node:fs";
import { dirname } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { hostPath, sleep, startHost, waitFor, type HostProcess } from "../lib/host";
import { digest, standIn, startUpdateEndpoint, type UpdateEndpoint } from "../lib/updateEndpoint";

// A copy of the host updates itself from a local HTTPS endpoint with a certificate authority of
// the test's own. The release is a stand-in program, signed with minisign by the release script,
// that writes down the arguments it was started with.

let endpoint: UpdateEndpoint;
beforeAll(async () => {
  endpoint = await startUpdateEndpoint();
});

afterAll(() => endpoint.close());

let host: HostProcess | undefined;
afterEach(async () => {
  await host?.stop();
  host = undefined;
  endpoint.requested.length = 0;
});

// A copy of the host in a folder of its own, started hidden with `args`.
async function startCopy(folder: string, args: string[]) {
  const copy = endpoint.hostCopy(folder);
  host = await startHost({ program: copy.program, args, env: copy.env });
  return copy;
}

describe("self-updates", () => {
  it("replace the program found in the first minute, start the new one with the same arguments and end the old one", async () => {
    endpoint.publish("release");
    const args = ["--autostart", "two words"];
    const { program, ran } = await startCopy("installed", args);

    const exit = await Promise.race([host!.exited, sleep(45_000).then(() => null)]);
    expect(exit, host!.output()).toEqual({ code: 0, signal: null });
    await waitFor(() => existsSync(ran), { what: "the new program to run" });
    expect(readFileSync(ran, "utf8")).toBe("--autostart\ntwo words\n");
    expect(readFileSync(program, "utf8")).toBe(standIn);
    // Only the program is left in its folder: no temporary file stayed behind.
    expect(readdirSync(dirname(program)).sort()).toEqual(["quib", "stand-in-ran"]);
    expect(endpoint.requested).toEqual([
      "GET /files/latest.json application/json",
      "GET /files/quib-0.3.1 application/octet-stream",
    ]);
  });

  it("keep the program when the release is signed with another key", async () => {
    endpoint.publish("other");
    const { program, ran } = await startCopy("refused", ["--autostart"]);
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
    expect(existsSync(ran)).toBe(false);
  });
});
