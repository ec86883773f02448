// Window pinning, compact layout, see-through and click-through.
export { CompactBar } from "./CompactBar";
export { PinButton } from "./PinButton";
export { useCompactLayout, useWindowFlags, type WindowFlags } from "./windowFlags";
export { togglePinWindow, useWindowPinStore } from "./windowPinStore";
