import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach } from "vitest";
import { launchChromium } from "./chromium";
import { startService, type ServiceHandle, type ServiceOptions } from "./service";

// The set-up most test files share, registered as the file's hooks. Each returns a handle that
// reads what its hooks started, so a test file can keep it in a const at the top.

function started<T>(value: T | undefined, what: string): T {
  if (value === undefined) throw new Error(`${what} is not there outside the hooks that open it`);
  return value;
}

/** The reference service for the whole file, disposed of after it. */
export function useService(options: ServiceOptions = {}): ServiceHandle {
  let service: ServiceHandle | undefined;
  beforeAll(async () => {
    service = await startService(options);
  });
  afterAll(async () => {
    await service?.dispose();
  });
  const handle = () => started(service, "the service");
  return {
    get origin() {
      return handle().origin;
    },
    get port() {
      return handle().port;
    },
    get dataDir() {
      return handle().dataDir;
    },
    outbox: () => handle().outbox(),
    waitForMail: (match, timeoutMs) => handle().waitForMail(match, timeoutMs),
    log: () => handle().log(),
    pid: () => handle().pid(),
    stop: (signal) => handle().stop(signal),
    start: () => handle().start(),
    dispose: () => handle().dispose(),
    get livekit() {
      return handle().livekit;
    },
  };
}

export interface BrowserWithService {
  readonly service: ServiceHandle;
  readonly browser: Browser;
}

/** The reference service and one Chromium for the whole file. */
export function useBrowserWithService(): BrowserWithService {
  const service = useService();
  let browser: Browser | undefined;
  beforeAll(async () => {
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
  });
  return {
    service,
    get browser() {
      return started(browser, "the browser");
    },
  };
}

export interface UiInBrowser extends BrowserWithService {
  readonly context: BrowserContext;
  readonly page: Page;
}

export interface UiInBrowserOptions {
  viewport?: { width: number; height: number };
  /** A fresh context and page for every test (the default), or one for the whole file. */
  pages?: "per-test" | "per-file";
}

/** The UI as the service serves it, in a page of its own at the service's origin. */
export function useUiInBrowser(options: UiInBrowserOptions = {}): UiInBrowser {
  const shared = useBrowserWithService();
  let context: BrowserContext | undefined;
  let page: Page | undefined;
  async function open() {
    context = await shared.browser.newContext({
      baseURL: shared.service.origin,
      ...(options.viewport ? { viewport: options.viewport } : {}),
    });
    page = await context.newPage();
  }
  async function close() {
    await context?.close();
    context = page = undefined;
  }
  if (options.pages === "per-file") {
    beforeAll(open);
    afterAll(close);
  } else {
    beforeEach(open);
    afterEach(close);
  }
  return {
    service: shared.service,
    get browser() {
      return shared.browser;
    },
    get context() {
      return started(context, "the context");
    },
    get page() {
      return started(page, "the page");
    },
  };
}
