// A dialog opened while its key is still down takes that key's repeats: its default button would answer it.

/**
 * Runs `then` once `key` is let go in the window, or once the window loses the focus (the release then goes
 * elsewhere). The release itself is taken, so it goes no further than the page either.
 */
export function afterKeyRelease(target: Window, key: string, then: () => void): void {
  const onKeyUp = (event: KeyboardEvent) => {
    if (event.key !== key) return;
    event.preventDefault();
    finish();
  };
  const finish = () => {
    target.removeEventListener('keyup', onKeyUp, true);
    target.removeEventListener('blur', finish);
    then();
  };
  target.addEventListener('keyup', onKeyUp, true);
  target.addEventListener('blur', finish);
}
