// An open/closed state that views subscribe to (the keyboard-shortcuts dialog).
import { ObservedValue } from '../../common/observedValue';

export class Flag extends ObservedValue<boolean> {
  constructor() {
    super(false);
  }
}
