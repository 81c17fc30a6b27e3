// The page's queue of work that waits for the first prompt on screen (model/afterFirstPrompt.ts).
import { setTimer } from '../window/timer';
import { AfterFirstPrompt } from './model/afterFirstPrompt';

export const afterFirstPrompt = new AfterFirstPrompt({
  setTimer,
  log: (message, detail) => console.warn(message, detail),
});
