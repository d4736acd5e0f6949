// The precompiled header targets need one source file of their own; the header is all they build.
