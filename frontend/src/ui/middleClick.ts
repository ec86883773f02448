// Some desktops paste the primary selection on a middle click; the paste
// handler asks when the canvas last saw a middle press so it can ignore it.
let lastMiddlePress = -Infinity;

export function recordMiddlePress(at: number = performance.now()): void {
  lastMiddlePress = at;
}

export function lastMiddleButtonPressAt(): number {
  return lastMiddlePress;
}
