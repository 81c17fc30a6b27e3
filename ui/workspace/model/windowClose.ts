// The user's close of the window asks first when its terminals run programs: the page holds the host's close
// while the close guard asks, then answers. The hold must reach the host while its close event is being
// delivered, so everything up to it is synchronous.

export interface WindowCloseDeps {
  /** The preference "Ask before closing a running program". */
  enabled(): boolean;
  /** Whether the question can be shown at all. */
  canAsk(): boolean;
  /** The terminals whose shells run. */
  liveTerminals(): string[];
  /** The close guard's question over those terminals. */
  mayClose(ids: readonly string[]): Promise<boolean>;
  hold(): Promise<unknown>;
  answer(close: boolean): Promise<unknown>;
  log(message: string, detail: unknown): void;
}

/** On the host's close event: `ask` is false for a session ending or a restart, which are never held. */
export function askBeforeWindowCloses(deps: WindowCloseDeps, ask: boolean): void {
  if (!ask || !deps.enabled() || !deps.canAsk()) return;
  const ids = deps.liveTerminals();
  if (ids.length === 0) return;
  deps.hold().catch((error: unknown) => {
    deps.log('the window close could not be held', error);
  });
  deps
    .mayClose(ids)
    // A question that cannot be asked does not keep the window open.
    .catch((error: unknown) => {
      deps.log('asking before the window closes failed', error);
      return true;
    })
    .then((close) => deps.answer(close))
    .catch((error: unknown) => {
      deps.log('the answer to the window close was not taken', error);
    });
}
