#!/usr/bin/python3
"""Writes the tiny ONNX graphs the neural tests run through OpenCV: usage make_test_models.py OUTDIR.

Every graph is a 1x1 convolution (explicit kernel_shape, which OpenCV's importer needs) between
reshapes, so the expected outputs follow from the weights alone.
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

CHUNK = 343980
BINS = 2048
FRAMES = 336
SPLEETER_SHAPE = [2, 1, 512, 1024]
DEMUCS_GAINS = [0.1, 0.2, 0.3, 0.4]  # drums, bass, melody, vocals


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def save(graph, path):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, path)


def demucs(path, gains, spec_rank=5, time_rank=4, sources=4, extra_input=False, declared_spec_shape=None):
    """Time branch: source s = gains[s] x input. Spectral branch: zeros. declared_spec_shape
    replaces the spectral output's declared shape (not what the graph computes)."""
    nodes = [
        helper.make_node("Reshape", ["mix", "mix_shape"], ["mix4"]),
        helper.make_node("Conv", ["mix4", "time_w"], ["time_conv"], kernel_shape=[1, 1]),
        helper.make_node("Reshape", ["time_conv", "time_shape"], ["time_out"]),
        helper.make_node("Conv", ["spec", "spec_w"], ["spec_conv"], kernel_shape=[1, 1]),
        helper.make_node("Reshape", ["spec_conv", "spec_shape"], ["spec_out"]),
    ]
    time_shape = [1, sources, 2, CHUNK] if time_rank == 4 else [1, sources, 2 * CHUNK]
    spec_shape = [1, sources, 4, BINS, FRAMES] if spec_rank == 5 else [1, sources * 4, BINS, FRAMES]
    inits = [
        const("mix_shape", np.array([1, 1, 2, CHUNK], dtype=np.int64)),
        const("time_w", np.array(gains[:sources], dtype=np.float32).reshape(sources, 1, 1, 1)),
        const("time_shape", np.array(time_shape, dtype=np.int64)),
        const("spec_w", np.zeros((sources * 4, 4, 1, 1), dtype=np.float32)),
        const("spec_shape", np.array(spec_shape, dtype=np.int64)),
    ]
    inputs = [
        helper.make_tensor_value_info("mix", TensorProto.FLOAT, [1, 2, CHUNK]),
        helper.make_tensor_value_info("spec", TensorProto.FLOAT, [1, 4, BINS, FRAMES]),
    ]
    if extra_input:
        inputs.append(helper.make_tensor_value_info("unused", TensorProto.FLOAT, [1]))
    outputs = [
        helper.make_tensor_value_info("spec_out", TensorProto.FLOAT, declared_spec_shape or spec_shape),
        helper.make_tensor_value_info("time_out", TensorProto.FLOAT, time_shape),
    ]
    save(helper.make_graph(nodes, "demucs_gain", inputs, outputs, inits), path)


def spleeter(path, gain, dim2=512, outputs=1):
    """y = gain x (gain may be NaN)."""
    shape = [2, 1, dim2, 1024]
    nodes = [helper.make_node("Conv", ["x", "w"], ["y"], kernel_shape=[1, 1])]
    outs = [helper.make_tensor_value_info("y", TensorProto.FLOAT, shape)]
    if outputs == 2:
        nodes.append(helper.make_node("Conv", ["x", "w"], ["y2"], kernel_shape=[1, 1]))
        outs.append(helper.make_tensor_value_info("y2", TensorProto.FLOAT, shape))
    inits = [const("w", np.full((1, 1, 1, 1), gain, dtype=np.float32))]
    inputs = [helper.make_tensor_value_info("x", TensorProto.FLOAT, shape)]
    save(helper.make_graph(nodes, "spleeter_gain", inputs, outs, inits), path)


def beat(path, beat_threshold, downbeat_threshold):
    """Logits = mean of the 128 mel bands minus a threshold, per frame."""
    nodes = [
        helper.make_node("Reshape", ["mel", "mel_shape"], ["mel4"]),
        helper.make_node("Conv", ["mel4", "w", "b"], ["logits"], kernel_shape=[1, 128]),
        helper.make_node("Reshape", ["logits", "out_shape"], ["pair"]),
        helper.make_node("Split", ["pair"], ["beat3", "downbeat3"], axis=1),
        helper.make_node("Reshape", ["beat3", "flat_shape"], ["beat"]),
        helper.make_node("Reshape", ["downbeat3", "flat_shape"], ["downbeat"]),
    ]
    inits = [
        const("mel_shape", np.array([1, 1, -1, 128], dtype=np.int64)),
        const("w", np.full((2, 1, 1, 128), 1.0 / 128.0, dtype=np.float32)),
        const("b", np.array([-beat_threshold, -downbeat_threshold], dtype=np.float32)),
        const("out_shape", np.array([1, 2, -1], dtype=np.int64)),
        const("flat_shape", np.array([1, -1], dtype=np.int64)),
    ]
    inputs = [helper.make_tensor_value_info("mel", TensorProto.FLOAT, [1, "frames", 128])]
    outputs = [
        helper.make_tensor_value_info("beat", TensorProto.FLOAT, [1, "frames"]),
        helper.make_tensor_value_info("downbeat", TensorProto.FLOAT, [1, "frames"]),
    ]
    save(helper.make_graph(nodes, "beat_mean_mel", inputs, outputs, inits), path)


def main():
    out = sys.argv[1]
    os.makedirs(os.path.join(out, "spleeter"), exist_ok=True)
    os.makedirs(os.path.join(out, "spleeter_nan"), exist_ok=True)
    demucs(os.path.join(out, "htdemucs.onnx"), DEMUCS_GAINS)
    demucs(os.path.join(out, "demucs_rank4.onnx"), DEMUCS_GAINS, spec_rank=4)
    demucs(os.path.join(out, "demucs_three_inputs.onnx"), DEMUCS_GAINS, extra_input=True)
    # 2^66 elements declared: past what a signed 64-bit count holds.
    demucs(os.path.join(out, "demucs_huge_shape.onnx"), DEMUCS_GAINS,
           declared_spec_shape=[1, 4, 4, 2**31, 2**31])
    for name, gain in (("vocals", 1.0), ("drums", 2.0), ("bass", 3.0), ("other", 4.0)):
        spleeter(os.path.join(out, "spleeter", name + ".fp16.onnx"), gain)
        spleeter(os.path.join(out, "spleeter_nan", name + ".fp16.onnx"),
                 float("nan") if name == "bass" else gain)
    spleeter(os.path.join(out, "spleeter_dim2.onnx"), 1.0, dim2=256)
    spleeter(os.path.join(out, "spleeter_two_outputs.onnx"), 1.0, outputs=2)
    beat(os.path.join(out, "beat_this_good.onnx"), 1.0, 4.0)


if __name__ == "__main__":
    main()
