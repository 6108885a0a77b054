// The test kit's objects, stood in for by nothing.
