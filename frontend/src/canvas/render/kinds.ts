import { setFallbackKindRenderer } from "../../draw/kinds";
import { kindOf } from "../../elements/registry";

export * from "../../draw/kinds";

// A kind whose own drawing is not installed is drawn in its plain form.
setFallbackKindRenderer((d) => kindOf(d.element).plain?.(d));
