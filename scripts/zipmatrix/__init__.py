"""The ZIP matrix's parts, by what each makes; `scripts/make-zip-matrix.py` runs them."""
